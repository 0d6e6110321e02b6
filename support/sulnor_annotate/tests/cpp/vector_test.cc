// Vector and Optional, the tokens layer's own container and optional: what
// the rest of the core relies on when it grows, copies, moves and releases
// them.

#include "tokens/vector.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

#include "tokens/optional.h"

namespace sulnor {
namespace {

// Texts past any small-string buffer, so that a lost move or a shallow copy
// shows as a wrong or dangling text.
std::string text_of(std::size_t i) { return "element number " + std::to_string(i) + " of many"; }

Vector<std::string> counted(std::size_t count) {
  Vector<std::string> vector;
  for (std::size_t i = 0; i < count; ++i) vector.push_back(text_of(i));
  return vector;
}

void expect_counted(const Vector<std::string>& vector, std::size_t count) {
  ASSERT_EQ(vector.size(), count);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(vector[i], text_of(i)) << i;
}

TEST(VectorTest, GrowsKeepingItsElementsInOrder) {
  // Every growth from empty to past a thousand, with and without a reserve
  // that covers only part of it.
  for (const std::size_t reserved : {0, 1, 3, 100}) {
    SCOPED_TRACE(reserved);
    Vector<std::string> vector;
    vector.reserve(reserved);
    for (std::size_t i = 0; i < 1025; ++i) {
      EXPECT_EQ(vector.emplace_back(text_of(i)), text_of(i));
    }
    expect_counted(vector, 1025);
    EXPECT_EQ(vector.front(), text_of(0));
    EXPECT_EQ(vector.back(), text_of(1024));
    vector.pop_back();
    expect_counted(vector, 1024);
  }
}

TEST(VectorTest, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  Vector<std::string> original = counted(20);
  Vector<std::string> copy(original);
  copy[0] = "changed";
  expect_counted(original, 20);

  Vector<std::string> assigned = counted(3);
  assigned = original;
  assigned.pop_back();
  expect_counted(original, 20);
  expect_counted(assigned, 19);

  Vector<std::string> moved(std::move(original));
  expect_counted(moved, 20);
  EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): what a move leaves

  Vector<std::string> move_assigned = counted(5);
  move_assigned = std::move(moved);
  expect_counted(move_assigned, 20);
  EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move): what a move leaves
  // A moved-from vector is usable again.
  moved.push_back(text_of(0));
  expect_counted(moved, 1);
}

TEST(VectorTest, RefusesASizePastWhatCanBeAllocated) {
  Vector<std::string> vector = counted(2);
  EXPECT_THROW(vector.reserve(static_cast<std::size_t>(-1) / sizeof(std::string)),
               std::length_error);
  expect_counted(vector, 2);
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
