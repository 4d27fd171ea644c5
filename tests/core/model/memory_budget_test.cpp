// The budget is one total: what the spectra alive and the reservations hold
// is taken from it, and a strict budget refuses the points that do not fit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "model/memory_budget.h"
#include "model/spectre.h"

using namespace dravone;

namespace {

class MemoryBudgetTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMemoryBudget(1000000); // 1 MB: 25000 points
    base_ = MemoryInUse();
  }
  void TearDown() override {
    SetStrictMemoryBudget(false);
    SetMemoryBudget(0);
  }
  std::size_t held() const { return MemoryInUse() - base_; }
  std::size_t base_ = 0;
};

TEST_F(MemoryBudgetTest, SpectraAndReservationsTakeFromOneTotal) {
  EXPECT_TRUE(FitsMemoryBudget(20000, sizeof(specpoint)));
  std::optional<spectre> held20k(std::in_place);
  held20k->ResetGrid(20000, 1, 1);
  EXPECT_EQ(held(), 800000u);
  // 800 kB in use: another 10000 points (400 kB) no longer fit, 5000 do.
  EXPECT_FALSE(FitsMemoryBudget(10000, sizeof(specpoint)));
  EXPECT_TRUE(FitsMemoryBudget(5000, sizeof(specpoint)));
  EXPECT_EQ(BudgetProblem(10000, 40),
            "needs 400 kB (10000 values), more than the 200 kB left of the memory budget of 1 MB");
  try {
    const MemoryReservation picture(100000, 4, "the picture of 400x250 pixels");
    FAIL() << "a 400 kB picture was held with 200 kB left";
  } catch (const MemoryBudgetExceeded &e) {
    EXPECT_EQ(std::string(e.what()), "the picture of 400x250 pixels needs 400 kB (100000 values), "
                                     "more than the 200 kB left of the memory budget of 1 MB");
  }
  EXPECT_EQ(held(), 800000u); // the refusal holds nothing
  {
    const MemoryReservation picture(25000, 4, "a picture");
    EXPECT_EQ(held(), 900000u);
  }
  EXPECT_EQ(held(), 800000u);
  held20k.reset();
  EXPECT_EQ(held(), 0u);
  EXPECT_TRUE(FitsMemoryBudget(25000, sizeof(specpoint)));
}

TEST_F(MemoryBudgetTest, AStrictBudgetRefusesPointsThatDoNotFit) {
  spectre first, second;
  first.ResetGrid(15000, 1, 1); // 600 kB
  second.ResetGrid(15000, 1, 1);
  EXPECT_EQ(held(), 1200000u); // lenient: counted past the budget, not refused
  second = spectre{};

  SetStrictMemoryBudget(true);
  try {
    second.ResetGrid(15000, 1, 1);
    FAIL() << "600 kB of points were made with 400 kB left";
  } catch (const MemoryBudgetExceeded &e) {
    EXPECT_EQ(std::string(e.what()), "a spectrum of 15000 points needs 600 kB (15000 values), "
                                     "more than the 400 kB left of the memory budget of 1 MB");
  }
  EXPECT_EQ(second.pointCount(), 0u);
  EXPECT_EQ(held(), 600000u);
  second.ResetGrid(10000, 1, 1); // what fits is made
  EXPECT_EQ(held(), 1000000u);
  EXPECT_THROW(spectre{first}, MemoryBudgetExceeded); // a copy is points like any other
}

} // namespace
