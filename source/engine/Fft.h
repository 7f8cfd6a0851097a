#pragma once

#include <cstddef>

namespace vorlan
{
/** One complex value, laid out as FFTW's single-precision complex type. */
using Complex = float[2];

/** An array aligned for FFTW's SIMD code (fftwf_malloc); sized once, never reallocated while
    processing. */
template <typename T>
class AlignedArray final
{
public:
    AlignedArray() = default;
    ~AlignedArray() { release(); }
    AlignedArray (const AlignedArray&) = delete;
    AlignedArray& operator= (const AlignedArray&) = delete;
    AlignedArray (AlignedArray&& other) noexcept : values (other.values), count (other.count)
    {
        other.values = nullptr;
        other.count = 0;
    }
    AlignedArray& operator= (AlignedArray&& other) noexcept
    {
        if (this != &other)
        {
            release();
            values = other.values;
            count = other.count;
            other.values = nullptr;
            other.count = 0;
        }
        return *this;
    }

    /** Replaces the contents with `count` zeroed values. */
    void allocate (std::size_t count);
    void release() noexcept;

    T* data() noexcept { return values; }
    const T* data() const noexcept { return values; }
    T& operator[] (std::size_t i) noexcept { return values[i]; }
    const T& operator[] (std::size_t i) const noexcept { return values[i]; }
    std::size_t size() const noexcept { return count; }

private:
    T* values = nullptr;
    std::size_t count = 0;
};

/** Real FFT of one size (FFTW, single precision, estimate-mode plans made under the process-wide
    plan lock). forward: X[k] = sum_n x[n] e^(-2 pi i k n / N), k = 0 .. N/2. inverse: the
    unnormalised inverse, N times the original; it overwrites its input spectrum. Arrays passed
    to the transforms must come from AlignedArray. Sizes whose only prime factors are 2, 3 and 5
    run without allocating. */
class RealFft final
{
public:
    RealFft() = default;
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    void prepare (int size);

    int size() const noexcept { return n; }
    int bins() const noexcept { return n / 2 + 1; }

    void forward (const float* time, Complex* spectrum) const noexcept;
    void inverse (Complex* spectrum, float* time) const noexcept;

private:
    void release() noexcept;

    int n = 0;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace vorlan
