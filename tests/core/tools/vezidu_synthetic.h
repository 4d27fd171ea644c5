#pragma once
// A raw VezIDU measurement made from a known reflectivity curve: a measured
// tilt trajectory of three periods, a white beam, and the raw (channel x
// pixel) map that the detector would record with the default geometry.
// Shared by the core test and the dravone-batch test of the chain.

#include <cmath>
#include <numbers>
#include <vector>

#include "model/spectre.h"
#include "tools/vezidu.h"

namespace dravone::vezidu_synthetic {

inline double Reflectivity(double q) { return 1 / (1 + std::pow(q / 0.08, 4)); }
inline double WhiteBeam(double lambda) { return 1 + std::exp(-(lambda - 6) * (lambda - 6) / 20); }

// Rising half-periods of 100 points (position 10000 + 300 t, t in ms from the
// half-period's start, sampled every 0.2 ms), falling ones of 75 points.
constexpr double kStart = 10000, kSlope = 300, kSample = 0.2;

inline spectre Trajectory() {
  std::vector<double> v;
  for (int period = 0; period < 3; ++period) {
    for (int f = 0; f < 100; ++f)
      v.push_back(kStart + kSlope * f * kSample);
    for (int g = 0; g < 75; ++g)
      v.push_back(15900 - 400 * g * kSample);
  }
  spectre s;
  s.nom = "Trajectory";
  s.ResetGrid(static_cast<int>(v.size()), 1, 1);
  for (int i = 0; i < s.nx(); ++i) {
    s.at(i).x = i * kSample;
    s.at(i).val = v[static_cast<std::size_t>(i)];
  }
  return s;
}

inline spectre WhiteBeamCurve() {
  spectre s;
  s.nom = "WhiteBeamULMA";
  s.ResetGrid(401, 1, 1);
  for (int i = 0; i < s.nx(); ++i) {
    s.at(i).x = 0.1 * i;
    s.at(i).val = WhiteBeam(s.at(i).x);
  }
  return s;
}

constexpr int kChannels = 450, kPixels = 64;

inline double PixelAngle(const vezidu::Geometry &g, int pixel) {
  return g.pixelSize / g.distance * (180 / std::numbers::pi) / 2 * (g.pixCal - pixel) + g.tiCal;
}

// Channel c of pixel j records the wavelength whose flight time, counted
// from the moment the rising actuator passes that pixel's position, ends in c.
inline spectre RawMap(const vezidu::Geometry &g) {
  spectre s;
  s.nom = "da12345";
  s.ResetGrid(kChannels, kPixels, 1);
  for (int j = 0; j < kPixels; ++j) {
    const double passing = (vezidu::PixelPosition(g, j) - kStart) / kSlope; // ms
    const double shift = passing * 1000 / g.channelWidth + g.channel0A;
    const double theta = PixelAngle(g, j) * std::numbers::pi / 180;
    for (int c = 0; c < kChannels; ++c) {
      specpoint &p = s.at(c, j);
      p.x = c;
      p.y = j;
      const double lambda = (c - shift) * g.channelWidth * 3.956 / g.distance;
      p.val = lambda > 0.05 ? WhiteBeam(lambda) *
                                  Reflectivity(4 * std::numbers::pi * std::sin(theta) / lambda)
                            : 0;
    }
  }
  return s;
}

} // namespace dravone::vezidu_synthetic
