/*
 * Maps axis tags to Q units and converts values and spectra between inverse ångström and inverse
 * nanometre. Normalised drops blanks, lowercases ASCII and turns the three encodings of Å into
 * 'a', so QUnitOfTag only needs to compare against a short fixed list. ConvertQUnits uses
 * QUnitOfTag on typX, and on typY for 2D spectra, to decide whether coordinates are converted,
 * then retags the axis.
 */
#include "io/q_units.h"

#include <string>

namespace dravone {

namespace {

std::string Normalised(std::string_view tag) {
  std::string out;
  for (std::size_t n = 0; n < tag.size(); ++n) {
    const unsigned char c = static_cast<unsigned char>(tag[n]);
    if (c == ' ' || c == '\t')
      continue;
    // "Å" in UTF-8 (C3 85) and in Latin-1 (C5), and the ångström sign (E2 84 AB).
    if (c == 0xC3 && n + 1 < tag.size() && static_cast<unsigned char>(tag[n + 1]) == 0x85) {
      out += 'a';
      ++n;
    } else if (c == 0xE2 && n + 2 < tag.size() && static_cast<unsigned char>(tag[n + 1]) == 0x84 &&
               static_cast<unsigned char>(tag[n + 2]) == 0xAB) {
      out += 'a';
      n += 2;
    } else if (c == 0xC5) {
      out += 'a';
    } else {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return out;
}

} // namespace

double ConvertQ(double q, QUnit from, QUnit to) {
  // A division by ten, not a product with 0.1 (which is not exact in binary).
  if (from == to)
    return q;
  // From inverse ångström to inverse nanometre the value grows tenfold, for example 0.05 1/A
  // becomes 0.5 1/nm.
  return from == QUnit::InverseAngstrom ? q * 10.0 : q / 10.0;
}

std::optional<QUnit> QUnitOfTag(std::string_view tag) {
  const std::string t = Normalised(tag);
  for (std::string_view a : {"1/a", "a-1", "a^-1", "1/angstrom", "angstrom-1"})
    if (t == a)
      return QUnit::InverseAngstrom;
  for (std::string_view n : {"1/nm", "nm-1", "nm^-1"})
    if (t == n)
      return QUnit::InverseNanometre;
  return std::nullopt;
}

std::string_view QUnitTag(QUnit unit) { return unit == QUnit::InverseAngstrom ? "1/A" : "1/nm"; }

int ConvertQUnits(spectre &s, QUnit to) {
  int converted = 0;
  const auto axis = [&](std::string &tag, double specpoint::*coordinate) {
    if (const auto from = QUnitOfTag(tag); from && *from != to) {
      for (specpoint &p : s.points())
        p.*coordinate = ConvertQ(p.*coordinate, *from, to);
      ++converted;
    }
    // The tag is set even when the old one named no unit or already named `to`, so a bare "q"
    // becomes "1/nm".
    tag = std::string(QUnitTag(to));
  };
  axis(s.typX, &specpoint::x);
  // The y axis is treated only for 2D spectra, since a 1D spectrum's y is no Q axis.
  if (s.ny() > 1)
    axis(s.typY, &specpoint::y);
  return converted;
}

} // namespace dravone
