// Vector and Optional, the tokens layer's own container and optional: what
// the rest of the core relies on when it grows, copies, moves and releases
// them.

#include "tokens/vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "counted_allocations.h"
#include "tokens/optional.h"

namespace sulnor {
namespace {

// An element that counts the live ones, so that an element a vector forgets
// to destroy shows; its text is past any small-string buffer, so that a lost
// move or a shallow copy shows as a wrong or dangling text, and a leaked
// element as a block never freed.
struct Tracked {
  explicit Tracked(std::string text) : text(std::move(text)) { ++live; }
  Tracked(const Tracked& other) : text(other.text) { ++live; }
  Tracked(Tracked&& other) noexcept : text(std::move(other.text)) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --live; }

  static inline long live = 0;
  std::string text;
};

std::string text_of(std::size_t i) { return "element number " + std::to_string(i) + " of many"; }

Vector<Tracked> counted(std::size_t count) {
  Vector<Tracked> vector;
  for (std::size_t i = 0; i < count; ++i) vector.push_back(Tracked(text_of(i)));
  return vector;
}

// Exactly `count` elements, with no room for another.
Vector<Tracked> full(std::size_t count) {
  Vector<Tracked> vector;
  vector.reserve(count);
  for (std::size_t i = 0; i < count; ++i) vector.emplace_back(text_of(i));
  return vector;
}

// Whether `vector` holds the texts of 0 to `count` - 1, in order.
::testing::AssertionResult holds_counted(const Vector<Tracked>& vector, std::size_t count) {
  if (vector.size() != count) {
    return ::testing::AssertionFailure() << vector.size() << " elements, not " << count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (vector[i].text != text_of(i)) {
      return ::testing::AssertionFailure() << "element " << i << ": \"" << vector[i].text << '"';
    }
  }
  return ::testing::AssertionSuccess();
}

// Every test leaves no element alive and every block it allocated freed:
// what a vector leaks shows in the test that leaked it. (The tests name
// their cases in their messages, not with SCOPED_TRACE, whose stack keeps
// the room it grew to.)
class VectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SULNOR_REPLACES_OPERATOR_NEW) GTEST_SKIP() << "operator new cannot be replaced here";
    blocks_before_ = testing::live_blocks();
  }
  void TearDown() override {
    EXPECT_EQ(Tracked::live, 0) << "elements never destroyed";
    EXPECT_EQ(testing::live_blocks(), blocks_before_) << "blocks never freed";
    Tracked::live = 0;
  }

 private:
  long blocks_before_ = 0;
};

TEST_F(VectorTest, GrowsKeepingItsElementsInOrder) {
  // Every growth from empty to past a thousand, with and without a reserve
  // that covers only part of it.
  for (const std::size_t reserved : {0, 1, 3, 100}) {
    Vector<Tracked> vector;
    vector.reserve(reserved);
    for (std::size_t i = 0; i < 1025; ++i) {
      EXPECT_EQ(vector.emplace_back(text_of(i)).text, text_of(i)) << "reserve(" << reserved << ")";
    }
    EXPECT_TRUE(holds_counted(vector, 1025)) << "reserve(" << reserved << ")";
    EXPECT_EQ(vector.front().text, text_of(0));
    EXPECT_EQ(vector.back().text, text_of(1024));
    vector.pop_back();
    EXPECT_TRUE(holds_counted(vector, 1024)) << "reserve(" << reserved << ")";
    EXPECT_EQ(Tracked::live, 1024) << "pop_back destroys the element it removes";
  }
}

// Elements that move as their bytes do, as the boundary's records and
// offsets, through every growth to past a thousand.
TEST_F(VectorTest, GrowsKeepingPlainElementsInOrder) {
  Vector<std::size_t> vector;
  for (std::size_t i = 0; i < 1025; ++i) vector.push_back(3 * i + 1);
  ASSERT_EQ(vector.size(), 1025u);
  for (std::size_t i = 0; i < 1025; ++i) EXPECT_EQ(vector[i], 3 * i + 1) << i;
}

TEST_F(VectorTest, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  Vector<Tracked> original = counted(20);
  Vector<Tracked> copy(original);
  copy[0].text = "changed";
  EXPECT_TRUE(holds_counted(original, 20));

  Vector<Tracked> assigned = counted(3);
  assigned = original;
  assigned.pop_back();
  EXPECT_TRUE(holds_counted(original, 20));
  EXPECT_TRUE(holds_counted(assigned, 19));

  Vector<Tracked> moved(std::move(original));
  EXPECT_TRUE(holds_counted(moved, 20));
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): what a move leaves

  // The five elements it had go at once, with their texts and storage.
  Vector<Tracked> move_assigned = counted(5);
  const long live_before = Tracked::live;
  const long blocks_before = testing::live_blocks();
  move_assigned = std::move(moved);
  EXPECT_EQ(Tracked::live, live_before - 5);
  EXPECT_EQ(testing::live_blocks(), blocks_before - 6);
  EXPECT_TRUE(holds_counted(move_assigned, 20));
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): what a move leaves
  // A moved-from vector is usable again.
  moved.push_back(Tracked(text_of(0)));
  EXPECT_TRUE(holds_counted(moved, 1));
}

// Room made once for all the elements to come: appending up to it moves
// none, and a reserve of no more than the room it has allocates nothing.
TEST_F(VectorTest, ReserveMakesRoomOnce) {
  struct Case {
    std::size_t size;
    std::size_t reserved;
    std::size_t room;  // the elements it then takes without moving any
  };
  const Case cases[] = {{0, 1, 1}, {0, 100, 100},  {3, 4, 4},      {3, 100, 100},
                        {5, 3, 5}, {100, 50, 100}, {100, 100, 100}};
  for (const Case& c : cases) {
    std::string name =
        std::to_string(c.size) + " elements, reserve(" + std::to_string(c.reserved) + ")";
    Vector<Tracked> vector = full(c.size);
    const long allocations_before = testing::allocations_made;
    vector.reserve(c.reserved);
    EXPECT_EQ(testing::allocations_made - allocations_before, c.reserved > c.size ? 1 : 0) << name;
    EXPECT_TRUE(holds_counted(vector, c.size)) << name;
    const Tracked* const storage = vector.data();
    for (std::size_t i = c.size; i < c.room; ++i) vector.emplace_back(text_of(i));
    EXPECT_EQ(vector.data(), storage) << name;
    EXPECT_TRUE(holds_counted(vector, c.room)) << name;
  }
}

// As with the standard's vector, the new element may be made from an element
// of the vector itself, also when making room moves them all.
TEST_F(VectorTest, AppendsACopyOfItsOwnElementWhenFull) {
  for (const std::size_t count : {1, 2, 3, 8}) {
    for (const std::size_t copied : {std::size_t{0}, count - 1}) {
      std::string name =
          "a copy of element " + std::to_string(copied) + " of " + std::to_string(count);
      Vector<Tracked> vector = full(count);
      const Tracked* const storage = vector.data();
      EXPECT_EQ(vector.emplace_back(vector[copied]).text, text_of(copied)) << name;
      EXPECT_NE(vector.data(), storage) << name << ": the vector was to be full";
      vector.pop_back();
      EXPECT_TRUE(holds_counted(vector, count)) << name;
    }
  }
}

// Memory running out while a full vector appends, at its new storage or at
// the new element's copy: it throws, and the vector keeps what it had, in
// the same storage.
TEST_F(VectorTest, AnAppendThatRunsOutOfMemoryChangesNothing) {
  for (const long allocations_before_failure : {0, 1}) {
    Vector<Tracked> vector = full(4);
    const Tracked outside(text_of(9));
    const Tracked* const storage = vector.data();
    testing::allocations_before_failure = allocations_before_failure;
    EXPECT_THROW(vector.emplace_back(outside), std::bad_alloc) << allocations_before_failure;
    testing::allocations_before_failure = -1;
    EXPECT_EQ(vector.data(), storage) << allocations_before_failure;
    EXPECT_TRUE(holds_counted(vector, 4)) << allocations_before_failure;
  }
}

TEST_F(VectorTest, RefusesASizePastWhatCanBeAllocated) {
  Vector<Tracked> vector = counted(2);
  EXPECT_THROW(vector.reserve(static_cast<std::size_t>(-1) / sizeof(Tracked)), std::length_error);
  EXPECT_TRUE(holds_counted(vector, 2));
}

TEST(OptionalTest, HoldsAMovedInValueOrNothing) {
  const Optional<std::string> nothing;
  EXPECT_FALSE(nothing.has_value());
  EXPECT_FALSE(nothing);

  Optional<std::string> value = text_of(1);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, text_of(1));
  EXPECT_EQ(value->size(), text_of(1).size());

  Optional<std::string> moved(std::move(value));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, text_of(1));

  // Assigned a value over a value, nothing over a value, a value over
  // nothing.
  Optional<std::string> assigned = text_of(2);
  assigned = std::move(moved);
  ASSERT_TRUE(assigned);
  EXPECT_EQ(*assigned, text_of(1));
  assigned = Optional<std::string>();
  EXPECT_FALSE(assigned);
  assigned = text_of(3);
  ASSERT_TRUE(assigned);
  EXPECT_EQ(*assigned, text_of(3));
}

}  // namespace
}  // namespace sulnor
