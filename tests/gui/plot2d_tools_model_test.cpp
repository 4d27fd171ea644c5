// What the 2D window's tools do to the workspaces, without any widget.
#include <QTest>

#include "ops/small_angle.h"
#include "plots/plot2d_tools_model.h"

using namespace dravone;
using namespace dravone::gui;

namespace {

// A 40 x 40 image of index coordinates in Workspace2D.
void MakeImage(std::string_view name = "I") {
  // Sets every point's value to 1, so each mask value can be compared directly.
  spectre &s = *Workspace2D().slot(Workspace2D().NewSpectre(name, 40, 40, 1));
  for (specpoint &p : s.points())
    p.val = 1;
}

// The values of a spectrum of Workspace2D; empty when there is none.
std::vector<double> ValuesOf(std::string_view name) {
  // Values are copied in point order.
  std::vector<double> v;
  if (const spectre *s = Workspace2D().find(name))
    for (const specpoint &p : s->points())
      v.push_back(p.val);
  return v;
}

std::vector<double> ValuesOf(const spectre &s) {
  std::vector<double> v;
  for (const specpoint &p : s.points())
    v.push_back(p.val);
  return v;
}

// Multiplies element by element into the copy of a; b needs at least a's length.
std::vector<double> Product(std::vector<double> a, const std::vector<double> &b) {
  for (std::size_t n = 0; n < a.size(); ++n)
    a[n] *= b[n];
  return a;
}

// Builds a request from explicit parameters, with the cursor positions turned off.
MaskRequest FromParams(MaskType type, std::array<double, 6> p,
                       MaskSymmetry symmetry = MaskSymmetry::None) {
  MaskRequest r;
  r.type = type;
  r.fromCursors = false;
  r.params = p;
  r.symmetry = symmetry;
  return r;
}

// True when any prefix + suffix spectrum exists; used to check that no intermediate pieces were
// left behind.
bool AnyNamedLike(std::string_view prefix, std::initializer_list<std::string_view> suffixes) {
  for (std::string_view s : suffixes)
    if (Workspace2D().find(std::string(prefix) + std::string(s)))
      return true;
  return false;
}

} // namespace

class Plot2DToolsModelTest : public QObject {
  Q_OBJECT
private slots:
  void init() {
    Workspace1D().clear();
    Workspace2D().clear();
    Workspace3D().clear();
    // Every test starts from empty 1D, 2D and 3D workspaces plus image "I".
    MakeImage();
  }

  void sameNameTwiceKeepsTheProductAndTheFirstMaskUnderZ() {
    MaskRequest r; // rectangle from the cursors, "Masque1"
    r.cursors = {2, 3, 20, 25};
    // With no earlier mask, this creates "Masque1" alone.
    QVERIFY(SetMask(Workspace2D(), "I", r));
    const std::vector<double> first = ValuesOf("Masque1");
    r.cursors = {30, 30, 10, 12}; // corners in either order
    // Reusing the name keeps the first mask as "Masque1_Z" and makes "Masque1" the old mask times
    // the new one, which is where the two rectangles overlap.
    QVERIFY(SetMask(Workspace2D(), "I", r));
    const spectre &image = *Workspace2D().find("I");
    const auto second = ValuesOf(RectSlitMask(image, "x", 10, 12, 30, 30));
    QCOMPARE(ValuesOf("Masque1_Z"), first);
    QCOMPARE(ValuesOf("Masque1"), Product(first, second));
    // Columns 10..20 of rows 12..25 only.
    QCOMPARE(Workspace2D().find("Masque1")->at(10, 12).val, 1.0);
    QCOMPARE(Workspace2D().find("Masque1")->at(9, 12).val, 0.0);
    QCOMPARE(Workspace2D().find("Masque1")->at(20, 26).val, 0.0);
  }

  void discFromCursorsAndTypesWithoutAction() {
    MaskRequest r;
    r.type = MaskType::CircleHole;
    // The rim point lies 5 from the centre, which sets the disc's size.
    r.cursors = {20, 20, 20, 25}; // centre, then a rim point 5 away
    QVERIFY(SetMask(Workspace2D(), "I", r));
    const spectre &image = *Workspace2D().find("I");
    QCOMPARE(ValuesOf("Masque1"), ValuesOf(CircleHoleMask(image, "x", 20, 20, 25, 20)));
    // Ring, sector and ringed sector make no mask from cursors: each call fails and leaves nothing
    // named "other".
    for (MaskType t : {MaskType::Ring, MaskType::Sector, MaskType::RingedSector}) {
      r.type = t;
      r.name = "other";
      QVERIFY(!SetMask(Workspace2D(), "I", r));
    }
    QVERIFY(
        !SetMask(Workspace2D(), "I", FromParams(MaskType::RingedSector, {20, 20, 0, 90, 1, 9})));
    QVERIFY(!Workspace2D().find("other"));
    QVERIFY(!Workspace2D().find("Masque1_Z"));
    // An unknown image name also fails.
    QVERIFY(!SetMask(Workspace2D(), "missing", FromParams(MaskType::Circle, {1, 1, 1})));
  }

  void ringIsHoleTimesDiscAndLeavesNoZ() {
    // The expected mask multiplies a hole and a disc built with the shown arguments, so the centre
    // is 0, and a single mask leaves no "_Z".
    QVERIFY(SetMask(Workspace2D(), "I", FromParams(MaskType::Ring, {20, 20, 10, 30})));
    const spectre &image = *Workspace2D().find("I");
    const auto expected = Product(ValuesOf(CircleHoleMask(image, "h", 20, 20, 30, 20)),
                                  ValuesOf(CircleMask(image, "c", 20, 20, 50, 20)));
    QCOMPARE(ValuesOf("Masque1"), expected);
    QCOMPARE(Workspace2D().find("Masque1")->at(20, 20).val, 0.0);     // inside the hole
    QCOMPARE(Workspace2D().find("Masque1")->at(20, 40 - 1).val, 1.0); // 19 from the centre
    QVERIFY(!Workspace2D().find("Masque1_Z"));
  }

  void symmetricSectorsSumAndReplaceAnEarlierMask() {
    // The circle is made first; the four-fold sector then replaces it rather than being multiplied
    // with it.
    QVERIFY(SetMask(Workspace2D(), "I", FromParams(MaskType::Circle, {5, 5, 3})));
    QVERIFY(SetMask(Workspace2D(), "I",
                    FromParams(MaskType::Sector, {20, 20, 10, 20}, MaskSymmetry::Four)));
    const spectre &image = *Workspace2D().find("I");
    std::vector<double> expected(40 * 40, 0.0);
    // Four-fold symmetry sums the sector at its start angle and at steps of 90: 10, 100, 190 and
    // 280.
    for (double a : {10, 100, 190, 280}) {
      const auto s = ValuesOf(SectorMask(image, "s", 20, 20, a, 20));
      for (std::size_t n = 0; n < s.size(); ++n)
        expected[n] += s[n];
    }
    QCOMPARE(ValuesOf("Masque1"), expected);
    QVERIFY(!AnyNamedLike("Masque1", {"a", "b", "c", "d", "e", "f", "_Z"}));

    QVERIFY(SetMask(Workspace2D(), "I",
                    FromParams(MaskType::Sector, {20, 20, 45, 30}, MaskSymmetry::Two)));
    std::vector<double> two = ValuesOf(SectorMask(image, "s", 20, 20, 45, 30));
    const auto opposite = ValuesOf(SectorMask(image, "s", 20, 20, 225, 30));
    for (std::size_t n = 0; n < two.size(); ++n)
      two[n] += opposite[n];
    QCOMPARE(ValuesOf("Masque1"), two);
    QVERIFY(!AnyNamedLike("Masque1", {"a", "b", "_Z"}));
  }

  void maskNamedLikeTheImageReadsItsCopy() {
    // Publishing the pieces renames the image "I_Z" and then deletes it while
    // the later pieces are still to be built.
    spectre &image = *Workspace2D().find("I");
    for (int i = 0; i < 40; ++i)
      image.at(i, 0).x = 100 + i; // coordinates a recycled block would not hold
    // The expected mask is built from the image before SetMask changes it.
    std::vector<double> expected(40 * 40, 0.0);
    for (double a : {0, 90, 180, 270}) {
      const auto s = ValuesOf(SectorMask(image, "s", 20, 20, a, 30));
      for (std::size_t n = 0; n < s.size(); ++n)
        expected[n] += s[n];
    }
    MaskRequest r = FromParams(MaskType::Sector, {20, 20, 0, 30}, MaskSymmetry::Four);
    r.name = "I";
    // A mask named like its image replaces "I". Both its values and its x coordinates, 100 + 5 =
    // 105 at column 5, match the original image.
    QVERIFY(SetMask(Workspace2D(), "I", r));
    QCOMPARE(ValuesOf("I"), expected);
    QCOMPARE(Workspace2D().find("I")->at(5, 0).x, 105.0);
  }

  void projectionReplacesTheShownImage() {
    // A 4 x 5 x 6 volume with every value 1 and a monitor of 3.
    spectre &vol = *Workspace3D().slot(Workspace3D().NewSpectre("data3D", 4, 5, 6));
    for (specpoint &p : vol.points())
      p.val = 1;
    vol.moniteur = 3;
    QVERIFY(ProjectInto(Workspace3D(), Workspace2D(), "data3D", "I", VolumeAxis::Z, VolumeAxis::X,
                        ProjectionRanges{}));
    const spectre &t = *Workspace2D().find("I");
    // Projecting Z against X gives 6 columns, the Z size, and 4 rows, the X size.
    QCOMPARE(t.nx(), 6);
    QCOMPARE(t.ny(), 4);
    QCOMPARE(t.at(0, 0).val, 4.0); // y = 1..4 of 0..4 lie in 1..128
    QCOMPARE(t.moniteur, 3.0);
    // The same axis twice fails, and so does an unknown volume or an unknown target; none of these
    // failures changes "I".
    QVERIFY(!ProjectInto(Workspace3D(), Workspace2D(), "data3D", "I", VolumeAxis::Y, VolumeAxis::Y,
                         ProjectionRanges{}));
    QVERIFY(!ProjectInto(Workspace3D(), Workspace2D(), "none", "I", VolumeAxis::X, VolumeAxis::Y,
                         ProjectionRanges{}));
    QVERIFY(!ProjectInto(Workspace3D(), Workspace2D(), "data3D", "none", VolumeAxis::X,
                         VolumeAxis::Y, ProjectionRanges{}));
    QCOMPARE(Workspace2D().find("I")->nx(), 6);
  }

  void deletionChoosesTheNextShownSpectrum() {
    // Slots: 1 "I", 2 "a", 3 "b", and one beyond slot 100.
    for (const char *n : {"a", "b"})
      Workspace2D().NewSpectre(n, 1, 1, 1);
    for (int n = 4; n <= 120; ++n)
      Workspace2D().NewSpectre("f" + std::to_string(n), 1, 1, 1);
    for (int n = 4; n <= 119; ++n)
      Workspace2D().FreeSlot(n);
    QCOMPARE(Workspace2D().slot(120)->nom, std::string("f120"));
    // Names match without regard to case: "A" removes "a", and the next occupied slot, "b", is
    // shown.
    QCOMPARE(Delete2D(Workspace2D(), "A"), std::optional<std::string>("b"));
    // Past "b" only slot 120 is left, and it is skipped, so the choice goes back to "I" in slot 1.
    // Once "I" is deleted, the result is empty even though "f120" remains.
    QCOMPARE(Delete2D(Workspace2D(), "b"), std::optional<std::string>("I"));
    QCOMPARE(Delete2D(Workspace2D(), "b"), std::optional<std::string>());
    QCOMPARE(Delete2D(Workspace2D(), "I"), std::optional<std::string>(""));

    for (const char *n : {"v1", "v2", "v3"})
      Workspace3D().NewSpectre(n, 1, 1, 1);
    // Delete3D returns the first spectrum left: "v1" after deleting "v2", then "v3".
    QCOMPARE(Delete3D(Workspace3D(), "v2"), std::optional<std::string>("v1"));
    QCOMPARE(Delete3D(Workspace3D(), "v1"), std::optional<std::string>("v3"));
    QCOMPARE(Delete3D(Workspace3D(), "v3"), std::optional<std::string>(""));
  }

  void extractionRotationAndCircularSumArePublished() {
    // The extraction is published as "I_e", and the 3 x 3 box is returned.
    const auto box = PublishExtraction(Workspace2D(), "I", {4, 5, 2, 3});
    QVERIFY(box);
    QCOMPARE(box->nx, 3);
    QCOMPARE(box->ny, 3);
    QVERIFY(Workspace2D().find("I_e"));
    // The rotation is published as "I_r" and keeps the 40 columns; an unknown image fails.
    QVERIFY(PublishRotation(Workspace2D(), "I", 0));
    QCOMPARE(Workspace2D().find("I_r")->nx(), 40);
    QVERIFY(!PublishRotation(Workspace2D(), "none", 0));

    Workspace1D().NewSpectre("SC", 2, 1, 1);
    // The sum is written into the existing "SC", which grows from 2 points to the length of
    // CircularSum; the count stays 1, so no spectrum is added.
    StoreCircularSum(*Workspace2D().find("I"), Workspace1D(), 20, 20, 2);
    const spectre &sc = *Workspace1D().find("SC");
    QCOMPARE(sc.nx(), CircularSum(*Workspace2D().find("I"), "x", 20, 20, 2).nx());
    QVERIFY(sc.nx() > 2);
    QCOMPARE(Workspace1D().count(), 1);
  }
};

QTEST_GUILESS_MAIN(Plot2DToolsModelTest)
#include "plot2d_tools_model_test.moc"
