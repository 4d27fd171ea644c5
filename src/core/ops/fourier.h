#pragma once
// Fourier transforms of curves and images, 2D filtering by a kernel, and the
// modulus of complex spectra. A complex spectrum carries the parameter
// "Complex" = 1 and holds the real part in `val`, the imaginary part in `mon`.

#include <span>
#include <string_view>
#include <vector>

namespace dravone {

bool IsPowerOfTwo(long long n);

// Unnormalised forward transform of the n points s ... s+n-1 of a curve of
// Workspace1D; index 0 of the result is the zero frequency. Throws
// "Length is not power of two!" before anything is created, and an error when
// the window runs past the curve. Returns false (after a "!! " log line) when
// the source does not exist.
bool Fft1D(std::string_view source, int s, int n, std::string_view result);

// 2D transform of the window (i0 ... i0+ni-1, j0 ... j0+nj-1) of an image of
// Workspace2D, re-centred so that the zero frequency lands at (ni/2, nj/2);
// also writes result + "mod", the modulus with its centre cleared. Throws
// "IsPowerOfTwo = False" for other sizes.
bool Fft2D(std::string_view source, int i0, int ni, int j0, int nj, std::string_view result);

// Filters image a by kernel b (both in Workspace2D) into a + "C".
bool ConvolveImage(std::string_view a, std::string_view b);

bool Modulus1D(std::string_view source, std::string_view result);
bool Modulus2D(std::string_view source, std::string_view result);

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
