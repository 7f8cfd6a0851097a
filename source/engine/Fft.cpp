/*
 * Wraps FFTW's single-precision real transforms. AlignedArray allocates through fftwf_malloc.
 * RealFft makes one forward and one inverse plan per size under the shared plan lock, then runs
 * them on the caller's arrays through the new-array execute calls. prepare must come before
 * forward or inverse. release and the destructor destroy the plans under the same lock.
 */
#include "engine/Fft.h"

#include "engine/FftPlanLock.h"

#include <fftw3.h>

#include <cstring>

namespace vorlan
{
template <typename T>
void AlignedArray<T>::allocate (std::size_t newCount)
{
    release();
    // At least one element is allocated even for a count of 0, while memset clears only newCount.
    values = static_cast<T*> (fftwf_malloc (sizeof (T) * (newCount > 0 ? newCount : 1)));
    count = newCount;
    std::memset (static_cast<void*> (values), 0, sizeof (T) * newCount);
}

template <typename T>
void AlignedArray<T>::release() noexcept
{
    fftwf_free (values);
    values = nullptr;
    count = 0;
}

// The member definitions live only in this file, so both element types used elsewhere are
// instantiated here.
template class AlignedArray<float>;
template class AlignedArray<Complex>;

RealFft::~RealFft()
{
    release();
}

void RealFft::release() noexcept
{
    const std::lock_guard<std::mutex> lock (fftPlanLock());
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    forwardPlan = inversePlan = nullptr;
    n = 0;
}

void RealFft::prepare (int size)
{
    release();
    // Below 2 no plans exist and size() stays 0.
    if (size < 2)
        return;

    // Plans are made on scratch arrays of the same alignment as every AlignedArray, then
    // executed on the caller's arrays.
    AlignedArray<float> time;
    AlignedArray<Complex> spectrum;
    time.allocate (static_cast<std::size_t> (size));
    spectrum.allocate (static_cast<std::size_t> (size / 2 + 1));

    const std::lock_guard<std::mutex> lock (fftPlanLock());
    n = size;
    forwardPlan = fftwf_plan_dft_r2c_1d (size, time.data(), spectrum.data(), FFTW_ESTIMATE);
    // FFTW_DESTROY_INPUT lets the inverse overwrite its spectrum, which is why inverse's input is
    // lost.
    inversePlan = fftwf_plan_dft_c2r_1d (size, spectrum.data(), time.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

void RealFft::forward (const float* time, Complex* spectrum) const noexcept
{
    fftwf_execute_dft_r2c (static_cast<fftwf_plan> (forwardPlan), const_cast<float*> (time), spectrum);
}

void RealFft::inverse (Complex* spectrum, float* time) const noexcept
{
    fftwf_execute_dft_c2r (static_cast<fftwf_plan> (inversePlan), spectrum, time);
}
} // namespace vorlan
