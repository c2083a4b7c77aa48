/*
 * Checks how a control's rectangle follows its window from the design size to another client size,
 * for the combinations of anchored edges listed.
 */
#include "controls/Anchors.h"

#include <gtest/gtest.h>

namespace {

using namespace kel;

// In the 666 x 552 design the first control leaves 8 to the right and 65 below, so 800 x 700 gives
// 800 - 16 = 784 by 700 - 73 = 627. At 10 x 10 both results would be negative and stop at 0.
TEST(AnchoredGeometry, KeepsTheDistanceToEachAnchoredEdge) {
  const QSize design(666, 552);
  const struct {
    const char* what;
    QRect place;
    int anchors;
    QSize client;
    QRect expected;
  } cases[] = {
      {"all four edges: grows", {8, 8, 650, 479}, akLeft | akTop | akRight | akBottom, {800, 700}, {8, 8, 784, 627}},
      {"all four edges: shrinks", {8, 8, 650, 479}, akLeft | akTop | akRight | akBottom, {600, 500}, {8, 8, 584, 427}},
      {"all four edges: never below zero", {8, 8, 650, 479}, akLeft | akTop | akRight | akBottom, {10, 10},
       {8, 8, 0, 0}},
      {"right and bottom: moves", {593, 493, 65, 25}, akRight | akBottom, {800, 700}, {727, 641, 65, 25}},
      {"left and bottom: moves down only", {8, 493, 40, 13}, akLeft | akBottom, {800, 700}, {8, 641, 40, 13}},
      {"left and top: stays", {8, 8, 40, 13}, akLeft | akTop, {800, 700}, {8, 8, 40, 13}},
      {"no anchor: stays", {8, 8, 40, 13}, 0, {800, 700}, {8, 8, 40, 13}},
      {"design size: unchanged", {593, 493, 65, 25}, akRight | akBottom, {666, 552}, {593, 493, 65, 25}},
  };
  for (const auto& c : cases) EXPECT_EQ(AnchoredGeometry(c.place, design, c.client, c.anchors), c.expected) << c.what;
}

}  // namespace
