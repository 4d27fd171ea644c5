#pragma once
// Fourier transforms of curves and images, 2D filtering by a kernel, and the
// modulus of complex spectra. A complex spectrum carries the parameter
// "Complex" = 1 and holds the real part in `val`, the imaginary part in `mon`.
//
// The operations take spectra and return free-standing results named as
// asked, or write into the spectra they are given, for the caller to
// publish. An empty source or a result beyond the memory budget is refused
// with a "!! " log line and gives nothing (false).
//
// The transforms run on FFTW plans shared through ops/fft_plans.h: estimated
// at a shape's first use, measured in the background for later ones, so
// repeated results may differ in their last bits.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/spectre.h"

namespace dravone {

bool IsPowerOfTwo(long long n);

// Unnormalised forward transform of the n points s ... s+n-1 of a curve;
// index 0 of the result is the zero frequency. Throws "Length is not power of
// two!" before anything is made, and an error when the window runs past the
// curve.
std::optional<spectre> Fft1D(const spectre &source, int s, int n, std::string_view result);

// 2D transform of the window (i0 ... i0+ni-1, j0 ... j0+nj-1) of an image,
// re-centred so that the zero frequency lands at (ni/2, nj/2), written into
// `transform` named result, and its modulus with the centre cleared into
// `modulus` named result + "mod". Both keep their storage when they already
// have the window's size; either may be the source, but not the other. Throws
// "IsPowerOfTwo = False" for other sizes.
bool Fft2D(const spectre &source, int i0, int ni, int j0, int nj, std::string_view result,
           spectre &transform, spectre &modulus);

// Filters an image by a kernel into `filtered` named result, which keeps its
// storage when it already has the image's size; it may be the image or the
// kernel.
bool ConvolveImage(const spectre &image, const spectre &kernel, std::string_view result,
                   spectre &filtered);

std::optional<spectre> Modulus1D(const spectre &source, std::string_view result);
std::optional<spectre> Modulus2D(const spectre &source, std::string_view result);

enum class FilterMethod { Automatic, Direct, Fourier };

// Same-size linear convolution of an nx x ny matrix by an mx x my kernel, both
// stored at index i*ny + j. The kernel element ((mx-1)/2, (my-1)/2) sits on the
// output point; values outside the image count as 0. Automatic goes through
// FFTs for kernels larger than 5 x 5 when every value is finite (a NaN would
// otherwise spread over the whole image).
std::vector<double> FilterImage(std::span<const double> a, int nx, int ny,
                                std::span<const double> h, int mx, int my,
                                FilterMethod method = FilterMethod::Automatic);

// Smallest length >= n whose only prime factors are 2, 3, 5 and 7.
int FastFftLength(int n);

} // namespace dravone
