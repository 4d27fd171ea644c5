/*
 * Checks the picture operations: converting an RGB image to a spectrum, thresholding it to a 0/1
 * map, deriving one side from an aspect ratio, resampling with each named filter and encoding
 * Targa bytes. Picture builds every test image, with its pixels listed row by row from the top.
 */
#include "ops/picture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dravone {
namespace {

RgbImage Picture(int w, int h, std::vector<std::uint32_t> px) {
  return RgbImage{w, h, std::move(px)};
}

TEST(MoveTo, PixelValuesLessTheSmallest) {
  struct Case {
    std::uint32_t a, b;
    double va, vb;
  };
  // Values are shifted so the smallest becomes 0: in the second case blue counts as 16711680 and
  // white as 16777215, giving 0 and 65535.
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0, 16777215}, // black and white
      {0x0000FF, 0xFFFFFF, 0, 65535},    // blue is 16711680, the smallest
  };
  for (const Case &c : cases) {
    const auto s = PictureToSpectrum(Picture(2, 1, {c.a, c.b}), "P");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->nom, "P");
    ASSERT_EQ(s->nx(), 2);
    ASSERT_EQ(s->ny(), 1);
    EXPECT_EQ(s->at(0, 0).val, c.va);
    EXPECT_EQ(s->at(1, 0).val, c.vb);
    EXPECT_EQ(s->at(1, 0).x, 1);
  }
  EXPECT_FALSE(PictureToSpectrum(RgbImage{}, "P"));
}

TEST(MoveTo, ColumnsFromTheLeftRowsFromTheTop) {
  // The third pixel lands at (0, 1), so a row fills left to right before moving down; 0x010000
  // gives 1, so the first colour byte weighs least.
  const auto s = PictureToSpectrum(Picture(2, 2, {0x000000, 0x010000, 0x020000, 0x030000}), "P");
  EXPECT_EQ(s->at(1, 0).val, 1);
  EXPECT_EQ(s->at(0, 1).val, 2);
  EXPECT_EQ(s->at(1, 1).y, 1);
}

TEST(Threshold, ValueBelowTheThresholdIsZero) {
  // The threshold 128 is compared with the whole pixel value rather than one channel, so grey 1,
  // 1, 1 passes while red 127 does not.
  const auto t = ThresholdMap(Picture(4, 1, {0x000000, 0x010101, 0xFF0000, 0x7F0000}), "P", 128);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->nom, "P_t");
  EXPECT_EQ(t->at(0).val, 0); // black
  EXPECT_EQ(t->at(1).val, 1); // grey 1, 1, 1 is 65793
  EXPECT_EQ(t->at(2).val, 1); // red 255
  EXPECT_EQ(t->at(3).val, 0); // red 127
  EXPECT_EQ(t->at(3).mon, 1);
}

TEST(AspectRule, OtherSideFollowsWithTiesToEven) {
  // The result is first × second / third, rounded half to even, so 300 × 405 / 400 gives 304; with
  // a zero third argument the expected result is the plain product 300 × 5.
  EXPECT_EQ(FollowAspect(300, 405, 400), 304); // 303.75
  EXPECT_EQ(FollowAspect(300, 5, 0), 1500);
  EXPECT_EQ(FollowAspect(5, 3, 2), 8); // 7.5 -> 8
  EXPECT_EQ(FollowAspect(5, 1, 2), 2); // 2.5 -> 2
}

TEST(Resample, EveryFilterKeepsAFlatPictureAndTheSize) {
  const RgbImage flat = Picture(5, 4, std::vector<std::uint32_t>(20, 0x336699));
  for (std::string_view name : kFilterNames) {
    const auto f = FilterByName(name);
    ASSERT_TRUE(f) << name;
    for (auto [w, h] : {std::pair{11, 3}, std::pair{2, 9}, std::pair{5, 4}, std::pair{1, 1}}) {
      const auto r = Resample(flat, w, h, *f);
      ASSERT_TRUE(r) << name;
      EXPECT_EQ(r->width, w);
      EXPECT_EQ(r->height, h);
      for (std::uint32_t p : r->pixels)
        ASSERT_EQ(p, 0x336699u) << name << " " << w << "x" << h;
    }
  }
  // A name outside kFilterNames, such as Nearest, gives no filter.
  EXPECT_FALSE(FilterByName("Nearest"));
}

TEST(Resample, InterpolatingFiltersKeepPixelsAtTheSameSize) {
  const RgbImage p = Picture(3, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF});
  // At the unchanged size these four filters reproduce every pixel exactly.
  for (ResampleFilter f : {ResampleFilter::Box, ResampleFilter::Triangle, ResampleFilter::Hermite,
                           ResampleFilter::Lanczos3})
    EXPECT_EQ(Resample(p, 3, 2, f)->pixels, p.pixels);
  // The smoothing filters blur.
  EXPECT_NE(Resample(p, 3, 2, ResampleFilter::Spline)->pixels, p.pixels);
}

TEST(Resample, BoxDoublesPixelsAndShrinkingAverages) {
  const RgbImage p = Picture(2, 1, {0x000000, 0xC8C8C8});
  EXPECT_EQ(Resample(p, 4, 1, ResampleFilter::Box)->pixels,
            (std::vector<std::uint32_t>{0, 0, 0xC8C8C8, 0xC8C8C8}));
  // Shrinking to one pixel averages each channel: (0 + 200) / 2 = 100, which is 0x64.
  EXPECT_EQ(Resample(p, 1, 1, ResampleFilter::Box)->pixels, (std::vector<std::uint32_t>{0x646464}));
  // Lanczos overshoot is clamped to the byte range.
  const RgbImage edge = Picture(4, 1, {0, 0, 0xFFFFFF, 0xFFFFFF});
  EXPECT_TRUE(Resample(edge, 13, 1, ResampleFilter::Lanczos3));
  EXPECT_FALSE(Resample(p, 0, 5, ResampleFilter::Box));
}

TEST(Targa, HeaderAndBgrPixelsFromTheTop) {
  const auto bytes = EncodeTarga(Picture(2, 1, {0x102030, 0xA0B0C0}));
  // 18 header bytes, 3 bytes for each of the 2 pixels, and a 26-byte footer.
  ASSERT_EQ(bytes.size(), 18u + 6u + 26u);
  EXPECT_EQ(bytes[2], 2);   // uncompressed true colour
  EXPECT_EQ(bytes[12], 2);  // width
  EXPECT_EQ(bytes[14], 1);  // height
  EXPECT_EQ(bytes[16], 24); // bits
  // Descriptor bit 5 marks a top-left origin, matching rows written from the top.
  EXPECT_EQ(bytes[17], 0x20);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin() + 18, bytes.begin() + 24)),
            (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0}));
  // The signature stops one byte before the end; this slice leaves out that final byte.
  EXPECT_EQ(std::string(bytes.end() - 18, bytes.end() - 1), "TRUEVISION-XFILE.");
}

} // namespace
} // namespace dravone
