// Near names, by the edit distance with neighbours' swaps, worked out with
// three rows of a small fixed table.
#include "core/names.h"

#include "core/fixtures.h"

namespace kova {

namespace {

constexpr int32_t Name_capacity = 64;  // names longer than this are never near anything
constexpr int32_t Near_enough = 2;

int32_t smallest(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

int32_t edit_distance(const slice* a, const slice* b, int32_t limit) {
  int32_t n = static_cast<int32_t>(a->end - a->start);
  int32_t m = static_cast<int32_t>(b->end - b->start);
  if (n - m > limit || m - n > limit) return limit + 1;
  if (n > Name_capacity || m > Name_capacity) return limit + 1;
  // Three rows of the table: two back (for a swap), one back, this one.
  int32_t rows[3][Name_capacity + 1];
  for (int32_t j = 0; j <= m; j++) rows[1][j] = j;
  for (int32_t i = 1; i <= n; i++) {
    int32_t* now = rows[(i + 1) % 3];
    const int32_t* back = rows[i % 3];
    const int32_t* back2 = rows[(i + 2) % 3];
    now[0] = i;
    for (int32_t j = 1; j <= m; j++) {
      int32_t change = back[j - 1] + (a->start[i - 1] == b->start[j - 1] ? 0 : 1);
      int32_t best = smallest(smallest(back[j] + 1, now[j - 1] + 1), change);
      if (i > 1 && j > 1 && a->start[i - 1] == b->start[j - 2] && a->start[i - 2] == b->start[j - 1])
        best = smallest(best, back2[j - 2] + 1);
      now[j] = best;
    }
  }
  int32_t d = rows[(n + 1) % 3][m];
  return d > limit ? limit + 1 : d;
}

int32_t nearest_name(const slice* word, const slice* names, int32_t count) {
  int32_t best = -1;
  int32_t best_distance = Near_enough + 1;
  for (int32_t i = 0; i < count; i++) {
    int32_t d = edit_distance(word, &names[i], Near_enough);
    if (d == 0 || d >= best_distance) continue;
    best = i;
    best_distance = d;
  }
  return best;
}

// --- self-checks ---

namespace {

struct distance_case {
  const array* a;
  const array* b;
  int32_t expected;
  const array* name;
};

constexpr distance_case Distance_cases[] = {
    {"ebx"_a, "ebx"_a, 0, "test-edit-distance-same"_a},
    {"exb"_a, "ebx"_a, 1, "test-edit-distance-swap"_a},
    {"Helpr"_a, "Helper"_a, 1, "test-edit-distance-insertion"_a},
    {"eax"_a, "edx"_a, 1, "test-edit-distance-change"_a},
    {"ax"_a, "eax"_a, 1, "test-edit-distance-deletion"_a},
    {"Table"_a, "eax"_a, 3, "test-edit-distance-beyond-the-limit"_a},
};

}  // namespace

KOVA_CHECK(test_edit_distance) {
  for (const distance_case& c : Distance_cases) {
    slice a = slice_of_array(c.a), b = slice_of_array(c.b);
    check_ints_equal_named(edit_distance(&a, &b, 2), c.expected, c.name, ""_a);
  }
}

// The nearest name is the one fewest edits away, and none is near past two.
KOVA_CHECK(test_nearest_name) {
  const slice names[] = {slice_of_array("eax"_a), slice_of_array("ecx"_a), slice_of_array("ebx"_a)};
  slice exb = slice_of_array("exb"_a), table = slice_of_array("Table"_a), ebx = slice_of_array("ebx"_a);
  check_ints_equal(nearest_name(&exb, names, 3), 2, "F - test-nearest-name/swap"_a);
  check_ints_equal(nearest_name(&table, names, 3), -1, "F - test-nearest-name/none-near"_a);
  check_ints_equal(nearest_name(&ebx, names, 3), 0, "F - test-nearest-name/the-word-itself-is-not-near"_a);
}

}  // namespace kova
