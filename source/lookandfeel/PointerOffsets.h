#pragma once

#include <array>

namespace vorlan::frames
{
/** The direction, in design units from the knob centre (x right, y down), of the centre of each
    of the 27 pointer filmstrip frames; frame f belongs to the clock angle 50 + 10 f degrees. Only
    the direction counts: each is scaled to the pointer radius before use. */
struct Offset
{
    float x, y;
};

inline constexpr std::array<Offset, 27> kOffset { {
    { 84.5335f, -71.0324f },
    { 95.6095f, -54.9719f },
    { 103.6763f, -37.5706f },
    { 108.854f, -19.1097f },
    { 110.4028f, 0.2585f },
    { 108.8836f, 19.3534f },
    { 103.6144f, 38.0293f },
    { 95.65f, 55.5122f },
    { 84.4131f, 71.0701f },
    { 70.8506f, 84.8764f },
    { 55.2129f, 95.8258f },
    { 37.6443f, 104.0346f },
    { 19.1266f, 109.0139f },
    { 0.0211f, 110.6029f },
    { -19.3265f, 108.7448f },
    { -37.6515f, 103.7919f },
    { -55.1184f, 95.4561f },
    { -70.8305f, 84.864f },
    { -83.9775f, 71.4861f },
    { -95.3275f, 55.902f },
    { -103.3664f, 38.3995f },
    { -108.4494f, 19.7329f },
    { -110.3434f, 0.3485f },
    { -108.4889f, -18.7206f },
    { -103.8968f, -37.076f },
    { -95.4855f, -54.5049f },
    { -84.5592f, -70.4326f },
} };
} // namespace vorlan::frames
