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
  // Only the cells within limit of the diagonal are worked out: one farther
  // off is more than limit already, and stands as limit + 1, which keeps
  // every cell within the limit exact and every other one past it.
  const int32_t far = limit + 1;
  int32_t rows[3][Name_capacity + 2];
  for (int32_t r = 0; r < 3; r++) {
    for (int32_t j = 0; j <= m + 1; j++) rows[r][j] = far;
  }
  for (int32_t j = 0; j <= m && j <= far; j++) rows[1][j] = j;
  int32_t back_least = 0;  // the least of the row before this one
  for (int32_t i = 1; i <= n; i++) {
    int32_t* now = rows[(i + 1) % 3];
    const int32_t* back = rows[i % 3];
    const int32_t* back2 = rows[(i + 2) % 3];
    const int32_t low = i - limit > 1 ? i - limit : 1;
    const int32_t high = i + limit < m ? i + limit : m;
    now[low - 1] = low == 1 ? i : far;
    int32_t least = now[low - 1];
    for (int32_t j = low; j <= high; j++) {
      int32_t change = back[j - 1] + (a->start[i - 1] == b->start[j - 1] ? 0 : 1);
      int32_t best = smallest(smallest(back[j] + 1, now[j - 1] + 1), change);
      if (i > 1 && j > 1 && a->start[i - 1] == b->start[j - 2] && a->start[i - 2] == b->start[j - 1])
        best = smallest(best, back2[j - 2] + 1);
      now[j] = best;
      least = smallest(least, best);
    }
    if (high + 1 <= m) now[high + 1] = far;
    // A cell takes at least the least of the row above it, or one more than
    // that of the row two above (a swap): once both are past the limit, so
    // is every cell below, and the distance.
    if (least > limit && back_least >= limit) return far;
    back_least = least;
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
    // Long names, where the walk may stop early: a swap at the end is still
    // found, and a difference early on is still past the limit.
    {"value_c_12"_a, "value_c_21"_a, 1, "test-edit-distance-late-swap"_a},
    {"xyz_c_1234"_a, "abc_c_1234"_a, 3, "test-edit-distance-early-difference"_a},
    {"nolabel_12"_a, "value_c_12"_a, 3, "test-edit-distance-unlike"_a},
};

}  // namespace

KOVA_CHECK(test_edit_distance) {
  for (const distance_case& c : Distance_cases) {
    slice a = slice_of_array(c.a), b = slice_of_array(c.b);
    check_ints_equal_named(edit_distance(&a, &b, 2), c.expected, c.name, ""_a);
  }
}

namespace {

// The whole table, every cell, as the distance is defined: what the band
// and the early stop must agree with.
int32_t whole_table_distance(const uint8_t* a, int32_t n, const uint8_t* b, int32_t m) {
  int32_t d[12][12];
  for (int32_t i = 0; i <= n; i++) {
    for (int32_t j = 0; j <= m; j++) {
      if (i == 0 || j == 0) {
        d[i][j] = i + j;
        continue;
      }
      int32_t best = smallest(smallest(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1));
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) best = smallest(best, d[i - 2][j - 2] + 1);
      d[i][j] = best;
    }
  }
  return d[n][m];
}

}  // namespace

// Names of up to eleven bytes from a three-letter alphabet, so that many
// pairs are near: the distance within the limit is the whole table's, and
// past it is limit + 1, for limits 1 to 3.
KOVA_CHECK(test_edit_distance_agrees_with_the_whole_table) {
  uint8_t a[11], b[11];
  uint32_t x = 7;
  bool same = true;
  for (int32_t k = 0; k < 3000; k++) {
    x = x * 1103515245u + 12345u;
    int32_t n = static_cast<int32_t>((x >> 16) % 12), m = static_cast<int32_t>((x >> 20) % 12);
    for (int32_t i = 0; i < n; i++) a[i] = static_cast<uint8_t>('a' + (x = x * 1103515245u + 12345u, (x >> 16) % 3));
    for (int32_t j = 0; j < m; j++) b[j] = j < n && (x >> 28) % 2 == 0 ? a[j] : static_cast<uint8_t>('a' + (x = x * 1103515245u + 12345u, (x >> 16) % 3));
    slice sa{a, a + n}, sb{b, b + m};
    int32_t whole = whole_table_distance(a, n, b, m);
    for (int32_t limit = 1; limit <= 3; limit++) {
      same = same && edit_distance(&sa, &sb, limit) == (whole > limit ? limit + 1 : whole);
    }
  }
  check_ints_equal(same ? 1 : 0, 1, "F - test-edit-distance-agrees-with-the-whole-table"_a);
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
