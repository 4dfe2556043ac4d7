#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "core/ImageGrid.h"
#include "core/Project.h"
#include "imagewin/FlagRules.h"

namespace rovane {
namespace {

// A project of `type` holding images numbered `numbers`.
std::unique_ptr<CProject> MakeProject(int type, int arrangement, int autoStitch, const std::vector<int>& numbers) {
  auto p = std::make_unique<CProject>();
  p->m_type = type;
  p->m_arrangement = arrangement;
  p->m_autoStitch = autoStitch;
  for (int n : numbers) {
    auto image = std::make_unique<CImage>();
    image->m_number = n;
    p->AddImage(std::move(image));
  }
  return p;
}

const CImage& Numbered(const CProject& p, int number) { return *p.GetImage(p.FindImage(number)); }

TEST(FlagLook, IconsSkipsAndLocksByTypeModeAndNeighbours) {
  constexpr int U = kIconUnused;
  struct Case {
    const char* what;
    int type, arrangement, mode;
    std::vector<int> numbers;
    int number;
    std::vector<int> icons, skip;
    std::array<int, 4> lock;
  } cases[] = {
      // Tile 1 of a 2 x 2 grid: its top-left corner joins nothing.
      {"stitching automatic, corner tile", 0, 0, 0, {1, 2, 101, 102}, 1, {U, 367, 368, 366}, {1, 0, 0, 0}, {1, 1, 1, 1}},
      // Tile 102 is mirrored and flipped: flag 0 at its bottom right.
      {"stitching manual, tile 102", 0, 0, 2, {1, 2, 101, 102}, 102, {U, 362, 364, 363}, {1, 0, 0, 0}, {0, 0, 0, 0}},
      {"stitching manual, lone tile", 0, 0, 1, {1}, 1, {U, U, U, U}, {1, 1, 1, 1}, {0, 0, 0, 0}},
      {"stitching manual, middle of a row", 0, 0, 1, {1, 2, 3}, 2, {361, 362, 364, 363}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"photo row automatic, middle", 1, 0, 0, {1, 2, 3}, 2, {365, 367, 368, 366}, {0, 0, 0, 0}, {1, 1, 1, 1}},
      {"photo row one flag, first photo", 1, 0, 1, {1, 2, 3}, 1, {U, 362, U, 366}, {1, 0, 1, 0}, {0, 0, 1, 1}},
      {"photo row two flags, last photo", 1, 0, 2, {1, 2, 3}, 3, {361, U, 364, U}, {0, 1, 0, 1}, {0, 0, 0, 0}},
      {"photo column one flag, last photo", 1, 1, 1, {1, 2, 3}, 3, {361, 368, U, U}, {0, 0, 1, 1}, {0, 1, 0, 1}},
      {"photo column two flags, middle", 1, 1, 2, {1, 2, 3}, 2, {361, 364, 362, 363}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"photo column automatic, first", 1, 1, 0, {1, 2}, 1, {U, U, 368, 366}, {1, 1, 0, 0}, {1, 1, 1, 1}},
      {"lens wizard, two photos", 2, 0, 0, {1, 2}, 1, {135, 136, 137, 138, 152, 153, 154}, {}, {0, 0, 0, 0}},
      {"lens wizard, three photos, first", 3, 0, 0, {1, 2, 3}, 1, {U, U, U, U, 177, 178, 179, 188}, {1, 1, 1, 1},
       {0, 0, 0, 0}},
      {"lens wizard, three photos, second", 3, 0, 0, {1, 2, 3}, 2, {185, 190, 180, 181, 177, 178, 179, 188}, {},
       {0, 0, 0, 0}},
      {"lens wizard, three photos, third", 3, 0, 0, {1, 2, 3}, 3, {185, 190, 180, 181, U, U, U, U},
       {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0}},
      {"cropping", 4, 0, 0, {1}, 1, {361, 362, U, 363}, {0, 0, 1, 0}, {0, 0, 0, 0}},
      {"360 wrapping", 5, 0, 0, {1}, 1, {U, U, U, U, 362, 362}, {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto project = MakeProject(c.type, c.arrangement, c.mode, c.numbers);
    const FlagLook look = FlagLookOf(*project, Numbered(*project, c.number));
    for (size_t k = 0; k < c.icons.size(); ++k) EXPECT_EQ(look.icon[k], c.icons[k]) << "flag " << k;
    for (size_t k = 0; k < kMaxFlags; ++k) EXPECT_EQ(look.skip[k], k < c.skip.size() ? c.skip[k] : 0) << "flag " << k;
    EXPECT_EQ(look.lock, c.lock);
  }
}

TEST(FlagLook, EveryIconHasItsOwnId) {
  std::vector<int> ids(AllFlagIcons().begin(), AllFlagIcons().end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// The visible frame of these cases: left 10, top 20, 200 x 160, so dx = 20,
// dy = 20 and L = 30, R = 190, T = 40, B = 160.
constexpr int L = 30, R = 190, T = 40, B = 160;

TEST(DefaultFlags, CornerLayoutsByNumberAndParity) {
  struct Case {
    int type, arrangement, number;
    CDPointValue flag0, flag1, flag2, flag3;
  } cases[] = {
      {0, 0, 1, {L, T}, {R, T}, {L, B}, {R, B}},  {0, 0, 2, {R, T}, {L, T}, {R, B}, {L, B}},
      {0, 0, 101, {L, B}, {R, B}, {L, T}, {R, T}}, {0, 0, 102, {R, B}, {L, B}, {R, T}, {L, T}},
      {0, 0, 203, {L, T}, {R, T}, {L, B}, {R, B}}, {1, 0, 3, {L, T}, {R, T}, {L, B}, {R, B}},
      {1, 0, 2, {R, T}, {L, T}, {R, B}, {L, B}},  {1, 1, 2, {L, B}, {R, B}, {L, T}, {R, T}},
      {4, 0, 7, {L, T}, {R, T}, {L, B}, {R, B}},
  };
  for (const Case& c : cases) {
    const auto project = MakeProject(c.type, c.arrangement, 2, {c.number});
    const DefaultFlags d = DefaultFlagsOf(*project, c.number, 10, 20, 200, 160);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " number " << c.number);
    ASSERT_EQ(d.count, 4);
    const CDPointValue want[4] = {c.flag0, c.flag1, c.flag2, c.flag3};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(d.points[k].x, want[k].x) << k;
      EXPECT_EQ(d.points[k].y, want[k].y) << k;
    }
  }
}

TEST(DefaultFlags, WrappingAddsTheHorizonAtMidHeight) {
  const auto project = MakeProject(kType360Wrapping, 0, 0, {1});
  const DefaultFlags d = DefaultFlagsOf(*project, 1, 10, 20, 200, 160);
  ASSERT_EQ(d.count, 6);
  EXPECT_EQ(d.points[4].x, L);
  EXPECT_EQ(d.points[4].y, 100);
  EXPECT_EQ(d.points[5].x, R);
  EXPECT_EQ(d.points[5].y, 100);
}

TEST(DefaultFlags, LensWizardRowsAndColumns) {
  // Two photos: seven flags along the shared edge, spaced at sixths.
  const double sixths[7] = {40, 60, 80, 100, 120, 140, 160};
  const double sixthsX[7] = {30, 56, 83, 110, 136, 163, 190};
  for (int arrangement : {0, 1}) {
    const auto project = MakeProject(kTypeLensWizard2, arrangement, 0, {1, 2, 3});
    for (int number : {1, 2, 3}) {
      const DefaultFlags d = DefaultFlagsOf(*project, number, 10, 20, 200, 160);
      SCOPED_TRACE(testing::Message() << "arrangement " << arrangement << " photo " << number);
      if (number == 3) {
        EXPECT_EQ(d.count, 0);
        continue;
      }
      ASSERT_EQ(d.count, 7);
      for (int k = 0; k < 7; ++k) {
        const double x = arrangement == 0 ? (number == 1 ? R : L) : sixthsX[k];
        const double y = arrangement == 0 ? sixths[k] : (number == 1 ? B : T);
        EXPECT_EQ(d.points[k].x, x) << k;
        EXPECT_EQ(d.points[k].y, y) << k;
      }
    }
  }
  // Three photos: two groups of four at thirds on opposite edges.
  const double thirds[4] = {40, 80, 120, 160};
  const double thirdsX[4] = {30, 83, 136, 190};
  for (int arrangement : {0, 1}) {
    const auto project = MakeProject(kTypeLensWizard3, arrangement, 0, {1, 2, 3});
    for (int number : {1, 2, 3}) {
      const DefaultFlags d = DefaultFlagsOf(*project, number, 10, 20, 200, 160);
      SCOPED_TRACE(testing::Message() << "arrangement " << arrangement << " photo " << number);
      ASSERT_EQ(d.count, 8);
      for (int k = 0; k < 8; ++k) {
        const bool nearEdge = (k < 4) == (number != 2);  // left in a row, top in a column
        const double x = arrangement == 0 ? (nearEdge ? L : R) : thirdsX[k % 4];
        const double y = arrangement == 0 ? thirds[k % 4] : (nearEdge ? T : B);
        EXPECT_EQ(d.points[k].x, x) << k;
        EXPECT_EQ(d.points[k].y, y) << k;
      }
    }
  }
}

TEST(FlagPartners, CandidatesInOrder) {
  struct Case {
    int type, arrangement, number, flag;
    std::vector<FlagPartner> want;
  } cases[] = {
      {0, 0, 5, 1, {{6, 1}, {-95, 1}, {-94, 1}}},       // odd column, even row
      {0, 0, 2, 3, {{1, 3}, {102, 3}, {101, 3}}},       // even column, even row
      {0, 0, 102, 2, {{2, 2}, {103, 2}, {3, 2}}},       // even column, odd row
      {0, 0, 103, 0, {{203, 0}, {102, 0}, {202, 0}}},   // odd column, odd row
      {0, 0, 103, 3, {{3, 3}, {104, 3}, {4, 3}}},
      {1, 0, 3, 0, {{2, 0}}},
      {1, 0, 3, 1, {{4, 1}}},
      {1, 0, 2, 0, {{3, 0}}},
      {1, 1, 3, 2, {{4, 2}}},
      {1, 1, 2, 1, {{3, 1}}},
      {1, 1, 3, 1, {{2, 1}}},
      {2, 0, 1, 6, {{2, 6}, {101, 6}}},
      {2, 0, 101, 3, {{1, 3}}},
      {2, 0, 3, 0, {}},
      {3, 0, 2, 2, {{3, 2}}},
      {3, 0, 2, 5, {{1, 5}}},
      {3, 0, 3, 7, {{2, 7}}},
      {5, 0, 1, 4, {{1, 5}}},
      {5, 0, 1, 5, {{1, 4}}},
      {5, 0, 1, 0, {}},
      {4, 0, 1, 0, {}},
  };
  for (const Case& c : cases) {
    const FlagPartners p = FlagPartnersOf(GridLayout{c.type, c.arrangement}, c.number, c.flag);
    SCOPED_TRACE(testing::Message() << "type " << c.type << " image " << c.number << " flag " << c.flag);
    ASSERT_EQ(p.count, static_cast<int>(c.want.size()));
    for (int i = 0; i < p.count; ++i) {
      EXPECT_EQ(p.candidates[i].number, c.want[i].number) << i;
      EXPECT_EQ(p.candidates[i].flag, c.want[i].flag) << i;
    }
  }
}

TEST(FlagPartners, Codes) {
  struct Case {
    int type, arrangement, flag, code;
  } cases[] = {
      {0, 0, 0, 1}, {0, 0, 3, 4}, {1, 0, 1, 1}, {1, 0, 2, 2}, {1, 1, 2, 1}, {1, 1, 1, 2},
      {2, 0, 6, 7}, {3, 0, 2, 3}, {3, 0, 5, 2}, {5, 0, 4, 1}, {5, 0, 5, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FlagPartnerCode(GridLayout{c.type, c.arrangement}, c.flag), c.code)
        << "type " << c.type << " arrangement " << c.arrangement << " flag " << c.flag;
}

TEST(FlagSearch, SizeByZoom) {
  const std::pair<double, int> cases[] = {{1.0, 10},  {0.75, 10}, {0.74, 14}, {0.5, 14},  {0.3, 24},
                                          {0.2, 30},  {0.15, 35}, {0.14, 50}, {0.1, 50}, {16.0, 10}};
  for (auto [zoom, size] : cases) EXPECT_EQ(FlagSearchSize(zoom), size) << zoom;
}

TEST(FlagHitTest, ThirtyTwoPixelBox) {
  const CDPointValue flags[2] = {{100, 100}, {300, 300}};
  const int none[2] = {0, 0};
  struct Case {
    int x, y, hit;
  } cases[] = {{77, 100, 0}, {109, 100, 0}, {110, 100, -1}, {76, 100, -1},
               {100, 77, 0}, {100, 109, 0}, {100, 110, -1}, {300, 300, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(HitTestFlags(flags, none, 2, 1.0, c.x, c.y, false), c.hit) << c.x << ", " << c.y;
  // At zoom 2 the box lies around the zoomed point.
  EXPECT_EQ(HitTestFlags(flags, none, 2, 2.0, 177, 209, false), 0);
  EXPECT_EQ(HitTestFlags(flags, none, 2, 2.0, 176, 200, false), -1);
  const int skipFirst[2] = {1, 0};
  EXPECT_EQ(HitTestFlags(flags, skipFirst, 2, 1.0, 100, 100, false), -1);
}

TEST(FlagHitTest, OverlappingFlagsFromEitherEnd) {
  const CDPointValue flags[3] = {{100, 100}, {105, 100}, {102, 102}};
  const int none[3] = {};
  EXPECT_EQ(HitTestFlags(flags, none, 3, 1.0, 101, 101, false), 0);
  EXPECT_EQ(HitTestFlags(flags, none, 3, 1.0, 101, 101, true), 2);
}

TEST(FlagHitTest, FlagsFarOutsideAreNeverHitAndNeverOverflow) {
  const CDPointValue flags[2] = {{1e300, -1e300}, {std::nan(""), 5}};
  const int none[2] = {};
  EXPECT_EQ(HitTestFlags(flags, none, 2, 16.0, INT_MAX - 100, 0, false), -1);
  EXPECT_EQ(HitTestFlags(flags, none, 2, 16.0, 0, 5, false), -1);
  EXPECT_EQ(SaturatedPixel(std::nan("")), 0);
  EXPECT_EQ(SaturatedPixel(1e300), INT_MAX);
  EXPECT_EQ(SaturatedPixel(-1e300), INT_MIN);
  EXPECT_EQ(RoundedPixel(2.5), 3);
  EXPECT_EQ(RoundedPixel(-2.5), -2);
  EXPECT_EQ(FlagCoordinate(INFINITY), 0.0);
  EXPECT_EQ(FlagCoordinate(std::nan("")), 0.0);
  EXPECT_EQ(FlagCoordinate(1e300), 1e300);
}

TEST(FlagPick, RefusedFlags) {
  struct Case {
    int type, arrangement, number, flag;
    bool allowed;
  } cases[] = {
      {5, 0, 1, 0, false}, {5, 0, 1, 3, false}, {5, 0, 1, 4, true},  {1, 0, 1, 0, false}, {1, 0, 1, 2, false},
      {1, 0, 1, 1, true},  {1, 1, 1, 1, false}, {1, 1, 1, 2, true},  {1, 0, 2, 0, true},  {3, 0, 1, 3, false},
      {3, 0, 1, 4, true},  {3, 0, 3, 4, false}, {3, 0, 3, 7, false}, {3, 0, 3, 3, true},  {3, 0, 2, 0, true},
      {0, 0, 1, 0, true},  {4, 0, 1, 3, true},
  };
  for (const Case& c : cases) {
    const auto project = MakeProject(c.type, c.arrangement, 2, {c.number});
    EXPECT_EQ(FlagPickAllowed(*project, c.number, c.flag), c.allowed)
        << "type " << c.type << " arrangement " << c.arrangement << " image " << c.number << " flag " << c.flag;
  }
}

TEST(CropOutline, SidesRoundUpToWholePixels) {
  const CropOutline o = CropOutlineOf({10, 10}, {109.5, 10}, {109.5, 59.99995});
  EXPECT_EQ(o.width, 100);
  EXPECT_EQ(o.height, 50);
  EXPECT_NEAR(o.corners[1].x, 110.0, 1e-9);
  EXPECT_NEAR(o.corners[2].y, 60.0, 1e-6);
  EXPECT_EQ(o.corners[3].x, 10.0);
}

TEST(CropOutline, CoincidentTopFlagsStayFinite) {
  const CropOutline o = CropOutlineOf({50, 50}, {50, 50}, {80, 90});
  for (const CDPointValue& c : o.corners) {
    EXPECT_TRUE(std::isfinite(c.x));
    EXPECT_TRUE(std::isfinite(c.y));
  }
}

TEST(WrapFrame, GuideToleranceByZoom) {
  CDPointValue flags[6] = {{10, 40}, {200, 40}, {10, 160}, {200, 160}, {10, 100}, {200, 100}};
  WrapFrame frame;
  frame.Build(flags);
  EXPECT_DOUBLE_EQ(frame.topGap, 60.0);
  EXPECT_DOUBLE_EQ(frame.bottomGap, 60.0);
  struct Case {
    double zoom, x, y;
    int guide;
  } cases[] = {
      {4.0, 100, 41.0, 2}, {4.0, 100, 41.1, 0}, {4.0, 100, 159.0, 1}, {0.5, 100, 44.0, 2}, {0.5, 100, 44.1, 0},
      {0.5, 100, 164.0, 1}, {1.0, 100, 42.0, 2}, {1.0, 5, 40.0, 0},   {1.0, 201, 160, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(frame.GuideAt({c.x, c.y}, c.zoom), c.guide) << c.zoom << " " << c.y;
}

TEST(WrapFrame, TurnedHorizonDerivesFlagsAtTheGaps) {
  // Flags 4 and 5 along a line turned by atan(3/4); the top line 10 above it,
  // the bottom one 20 below, in the frame.
  CDPointValue flags[6] = {};
  flags[4] = {0, 0};
  flags[5] = {80, 60};
  WrapFrame frame;
  frame.Build(flags);
  frame.topGap = 10;
  frame.bottomGap = 20;
  frame.DeriveFlags(flags);
  // Frame v points 90 degrees from the horizon, (-0.6, 0.8) in the image.
  EXPECT_NEAR(flags[0].x, 6, 1e-9);
  EXPECT_NEAR(flags[0].y, -8, 1e-9);
  EXPECT_NEAR(flags[1].x, 86, 1e-9);
  EXPECT_NEAR(flags[1].y, 52, 1e-9);
  EXPECT_NEAR(flags[3].x, 68, 1e-9);
  EXPECT_NEAR(flags[3].y, 76, 1e-9);
}

TEST(WrapFrame, CoincidentEndsKeepTheRotation) {
  CDPointValue flags[6] = {};
  flags[5] = {0, 10};
  WrapFrame frame;
  EXPECT_EQ(frame.c, 1.0);  // the identity before any horizon
  frame.Build(flags);
  EXPECT_NEAR(frame.c, 0.0, 1e-12);
  EXPECT_NEAR(frame.s, 1.0, 1e-12);
  flags[5] = flags[4];
  frame.Build(flags);
  EXPECT_NEAR(frame.s, 1.0, 1e-12);
  flags[5] = {1e300, 1e300};
  frame.Build(flags);
  EXPECT_NEAR(frame.s, 1.0, 1e-12);
}

}  // namespace
}  // namespace rovane
