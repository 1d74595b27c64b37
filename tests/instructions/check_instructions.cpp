// Checks the instruction table against objdump, in two passes of a few big
// batches each (objdump reads one file of 16-byte slots, each an
// instruction and then nops; a slot starts a line of its own unless the
// instruction before it ran long).
//
// Rows: for every row, instructions of its form in every ModR/M shape it
// takes (mod 0, 1, 2 and 3, r/m 4 with a SIB, r/m 5 and SIB base 5 with a
// disp32, 16-bit addressing under 67) and with each legacy prefix it keeps.
// The core's decoder must find that row and the length made; objdump must
// decode one instruction of that length with the row's mnemonic.
//
// Opcodes: every opcode of the four maps under each of none, 66, f2 and f3,
// with 72 ModR/M bytes (each reg with mod 3 and each r/m, and with [ebx]);
// the decoder must find an instruction exactly where objdump does, of
// objdump's length.
//
// Usage: check-instructions INSTRUCTION-FORMS WORK-DIRECTORY
// Status 0 when all agree, 1 when any differs, 77 where objdump is absent.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int Slot = 16;

struct row {
  int map, prefix, keep, opcode, subop, fixed_rm, reg, rm, mode, tail;
  std::string mnemonic;
};

// The codes of core/instructions.h.
enum { Map_one, Map_0f, Map_0f38, Map_0f3a, Map_0f0f };
enum { Class_none, Class_subop, Class_ignored, Class_r8, Class_r16, Class_r32, Class_rv, Class_mm, Class_xmm,
       Class_sreg, Class_cr, Class_dr, Class_tr, Class_bnd, Class_st };
enum { Mode_none, Mode_any, Mode_memory, Mode_register, Mode_register_any };
enum { Tail_none, Tail_imm8, Tail_imm16, Tail_imm32, Tail_imm16_imm8, Tail_rel8, Tail_rel32, Tail_offset32,
       Tail_far_pointer };
constexpr int Keep_66 = 1, Keep_f2 = 2, Keep_f3 = 4, Refuse_67 = 8;

struct instance {
  std::vector<unsigned char> bytes;
  int row;             // the row the decoder must find (-1: any)
  bool same_mnemonic;  // objdump must name the row's mnemonic
  std::string what;
};

struct decoded {
  int length;
  std::string text;
};

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

std::vector<row> read_rows(const std::string& forms) {
  std::vector<row> rows;
  std::istringstream in(run(forms + " rows"));
  std::string line;
  while (std::getline(in, line)) {
    row r;
    int* fields[] = {&r.map, &r.prefix, &r.keep, &r.opcode, &r.subop, &r.fixed_rm, &r.reg, &r.rm, &r.mode, &r.tail};
    size_t at = 0;
    for (int* f : fields) {
      *f = static_cast<int>(std::strtol(line.substr(at, 2).c_str(), nullptr, 16));
      at += 3;
    }
    if (r.subop == 0xff) r.subop = -1;
    if (r.fixed_rm == 0xff) r.fixed_rm = -1;
    r.mnemonic = line.substr(at);
    rows.push_back(r);
  }
  return rows;
}

std::vector<unsigned char> map_bytes(int map) {
  switch (map) {
    case Map_0f: return {0x0f};
    case Map_0f38: return {0x0f, 0x38};
    case Map_0f3a: return {0x0f, 0x3a};
    case Map_0f0f: return {0x0f, 0x0f};
    default: return {};
  }
}

int tail_size(const row& r, bool operand_16, bool address_16) {
  switch (r.tail) {
    case Tail_imm8: case Tail_rel8: return 1;
    case Tail_imm16: return 2;
    case Tail_imm16_imm8: return 3;
    case Tail_imm32: case Tail_rel32: return operand_16 ? 2 : 4;
    case Tail_offset32: return address_16 ? 2 : 4;
    case Tail_far_pointer: return operand_16 ? 4 : 6;
    default: return 0;
  }
}

// One memory or register operand: the ModR/M's mod and r/m, what follows it.
struct shape {
  int mod, rm;
  std::vector<unsigned char> after;  // SIB and displacement
  bool address_16;
  const char* what;
};

const std::vector<shape> Memory_shapes = {
    {0, 0, {}, false, "[eax]"},
    {0, 3, {}, false, "[ebx]"},
    {0, 4, {0x51}, false, "[ecx+edx*2]"},
    {0, 4, {0xe5, 0x78, 0x56, 0x34, 0x12}, false, "[disp32] by SIB base 5, no index"},
    {0, 4, {0x9d, 0x44, 0x33, 0x22, 0x11}, false, "[ebx*4+disp32] by SIB base 5"},
    {0, 4, {0x24}, false, "[esp]"},
    {0, 5, {0x78, 0x56, 0x34, 0x12}, false, "[disp32]"},
    {1, 1, {0x7f}, false, "[ecx+disp8]"},
    {1, 4, {0x8e, 0x80}, false, "[esi+ecx*4+disp8]"},
    {1, 5, {0x10}, false, "[ebp+disp8]"},
    {2, 6, {0x00, 0x10, 0x00, 0x00}, false, "[esi+disp32]"},
    {2, 4, {0xc7, 0x01, 0x02, 0x03, 0x04}, false, "[edi+eax*8+disp32]"},
    {0, 6, {0x34, 0x12}, true, "[disp16]"},
    {0, 0, {}, true, "[bx+si]"},
    {1, 2, {0x08}, true, "[bp+si+disp8]"},
    {2, 7, {0x00, 0x01}, true, "[bx+disp16]"},
};

void add_tail(std::vector<unsigned char>& b, int n) {
  for (int i = 0; i < n; i++) b.push_back(static_cast<unsigned char>(0x11 * (i + 1)));
}

// The instructions of one row's form.
void make_instances(const row& r, int index, std::vector<instance>& out) {
  std::vector<unsigned char> head;
  if (r.prefix != 0) head.push_back(static_cast<unsigned char>(r.prefix));
  std::vector<unsigned char> map = map_bytes(r.map);
  auto start = [&](bool p66, bool p67, int rep) {
    std::vector<unsigned char> b;
    if (p67) b.push_back(0x67);
    if (p66) b.push_back(0x66);
    if (rep != 0) b.push_back(static_cast<unsigned char>(rep));
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), map.begin(), map.end());
    if (r.map != Map_0f0f) b.push_back(static_cast<unsigned char>(r.opcode));
    return b;
  };
  std::vector<std::pair<int, int>> extra;  // prefixes the row keeps: (66?, rep)
  if (r.prefix == 0) {
    if (r.keep & Keep_66) extra.push_back({1, 0});
    if (r.keep & Keep_f2) extra.push_back({0, 0xf2});
    if (r.keep & Keep_f3) extra.push_back({0, 0xf3});
  }
  if (r.mode == Mode_none) {
    std::vector<unsigned char> b = start(false, false, 0);
    add_tail(b, tail_size(r, false, false));
    out.push_back({b, index, true, "plain"});
    for (auto [p66, rep] : extra) {
      b = start(p66, false, rep);
      add_tail(b, tail_size(r, p66, false));
      out.push_back({b, index, rep != 0, p66 ? "66" : "rep"});
    }
    if (r.tail == Tail_offset32) {
      b = start(false, true, 0);
      add_tail(b, tail_size(r, false, true));
      out.push_back({b, index, true, "67"});
    }
    return;
  }
  std::vector<shape> shapes;
  if (r.mode == Mode_any || r.mode == Mode_memory) {
    for (const shape& s : Memory_shapes) {
      if (!s.address_16 || (r.keep & Refuse_67) == 0) shapes.push_back(s);
    }
  }
  if (r.mode == Mode_any || r.mode == Mode_register || r.mode == Mode_register_any) {
    for (int rm = 0; rm < 8; rm++) {
      if (r.fixed_rm < 0 || r.fixed_rm == rm) shapes.push_back({3, rm, {}, false, "register"});
    }
  }
  if (r.mode == Mode_register_any) {
    shapes.push_back({0, 5, {}, false, "mod 0, r/m 5, no displacement"});
    shapes.push_back({1, 4, {}, false, "mod 1, r/m 4, no SIB"});
  }
  int count = 0;
  auto add = [&](const shape& s, bool p66, int rep, bool same) {
    int reg = r.subop >= 0 ? r.subop : r.reg == Class_bnd ? count % 4 : count % 8;
    count++;
    std::vector<unsigned char> b = start(p66, s.address_16, rep);
    b.push_back(static_cast<unsigned char>(s.mod << 6 | reg << 3 | s.rm));
    b.insert(b.end(), s.after.begin(), s.after.end());
    if (r.map == Map_0f0f) b.push_back(static_cast<unsigned char>(r.opcode));
    add_tail(b, tail_size(r, p66, s.address_16));
    out.push_back({b, index, same, s.what});
  };
  for (const shape& s : shapes) add(s, false, 0, true);
  for (auto [p66, rep] : extra) add(shapes[shapes.size() > 2 ? 2 : 0], p66, rep, r.map != Map_one || rep != 0);
}

std::string hex(const std::vector<unsigned char>& b) {
  std::string s;
  char t[4];
  for (unsigned char c : b) {
    std::snprintf(t, sizeof t, "%02x ", c);
    s += t;
  }
  return s;
}

bool write_slots(const std::string& path, const std::vector<instance>& all) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  for (const instance& i : all) {
    unsigned char slot[Slot];
    for (int k = 0; k < Slot; k++) slot[k] = k < static_cast<int>(i.bytes.size()) ? i.bytes[k] : 0x90;
    std::fwrite(slot, 1, Slot, f);
  }
  return std::fclose(f) == 0;
}

// objdump's lines by offset: the bytes taken and the text.
std::map<long, decoded> objdump(const std::string& path) {
  std::map<long, decoded> lines;
  std::istringstream in(run("objdump -D -b binary -m i386 -M intel --insn-width=16 " + path));
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    char* end;
    long offset = std::strtol(line.c_str(), &end, 16);
    if (end != line.c_str() + colon) continue;
    size_t bytes_at = colon + 2;
    size_t tab = line.find('\t', bytes_at);
    std::string bytes = line.substr(bytes_at, tab == std::string::npos ? std::string::npos : tab - bytes_at);
    int n = 0;
    for (size_t k = 0; k + 1 < bytes.size(); k += 3) {
      if (bytes[k] != ' ') n++;
    }
    lines[offset] = {n, tab == std::string::npos ? "" : line.substr(tab + 1)};
  }
  return lines;
}

// The decoder's length and row for each slot.
std::vector<std::pair<int, int>> decode(const std::string& forms, const std::string& path) {
  std::vector<std::pair<int, int>> out;
  std::istringstream in(run(forms + " decode 16 < " + path));
  std::string line;
  while (std::getline(in, line)) {
    char* end;
    long length = std::strtol(line.c_str(), &end, 16);
    long index = std::strtol(end, nullptr, 16);
    out.push_back({static_cast<int>(length), static_cast<int>(static_cast<int32_t>(index))});
  }
  return out;
}

// objdump's mnemonic: its first word after the prefixes it names.
std::string first_word(const std::string& text) {
  static const char* const prefixes[] = {"data16", "addr16", "repz", "repnz", "rep", "lock", "bnd", "notrack",
                                         "ds", "es", "cs", "ss", "fs", "gs", "xacquire", "xrelease"};
  std::istringstream in(text);
  std::string w;
  while (in >> w) {
    bool prefix = false;
    for (const char* p : prefixes) prefix = prefix || w == p;
    if (!prefix) return w;
  }
  return "";
}

// Whether objdump's name is the row's: the same, or one objdump gives the
// same instruction under a 66 prefix (sgdtd, sgdtw) or for an immediate
// (pclmulqdq with 0x11 is pclmulhqhqdq).
bool same_mnemonic_p(const std::string& theirs, const std::string& ours) {
  if (theirs == ours || theirs == ours + "w") return true;
  if (!ours.empty() && ours.back() == 'd' && theirs == ours.substr(0, ours.size() - 1) + "w") return true;
  return ours == "pclmulqdq" && theirs.rfind("pclmul", 0) == 0 && theirs.size() > 3 &&
         theirs.compare(theirs.size() - 3, 3, "qdq") == 0;
}

bool bad_p(const decoded& d) {
  return d.text.find("(bad)") != std::string::npos || d.text.find(",?") != std::string::npos ||
         d.text.find(" ?,") != std::string::npos;
}

int failures = 0;

void fail(const std::string& what) {
  if (failures < 100000) std::printf("%s\n", what.c_str());
  failures++;
}

// Runs both sides over the instances, batch by batch.
void check_batch(const std::string& forms, const std::string& path, const std::vector<instance>& all,
                 const std::vector<row>& rows, bool objdump_may_refuse) {
  if (!write_slots(path, all)) {
    fail("cannot write " + path);
    return;
  }
  std::vector<std::pair<int, int>> ours = decode(forms, path);
  std::map<long, decoded> theirs = objdump(path);
  if (ours.size() != all.size()) {
    fail("instruction-forms decoded " + std::to_string(ours.size()) + " slots of " + std::to_string(all.size()));
    return;
  }
  for (size_t i = 0; i < all.size(); i++) {
    const instance& x = all[i];
    auto t = theirs.find(static_cast<long>(i) * Slot);
    std::string where = hex(x.bytes) + "(" + x.what + ")";
    if (t == theirs.end()) {
      fail(where + ": objdump does not start an instruction there");
      continue;
    }
    const decoded& d = t->second;
    auto [length, index] = ours[i];
    if (x.row >= 0) {
      const row& r = rows[x.row];
      std::string name = "row " + std::to_string(x.row) + " '" + r.mnemonic + "' ";
      if (index != x.row || length != static_cast<int>(x.bytes.size())) {
        fail(name + where + ": decoder found row " + std::to_string(index) + ", length " + std::to_string(length) +
             " (made " + std::to_string(x.bytes.size()) + ")");
      }
      if (bad_p(d) || d.length != static_cast<int>(x.bytes.size())) {
        fail(name + where + ": objdump: " + std::to_string(d.length) + " bytes, '" + d.text + "'");
      } else if (x.same_mnemonic && !same_mnemonic_p(first_word(d.text), r.mnemonic.substr(0, r.mnemonic.find(' ')))) {
        fail(name + where + ": objdump names it '" + d.text + "'");
      }
      continue;
    }
    // An opcode of the grid: found where objdump finds one, of its length.
    bool refused = bad_p(d);
    if (objdump_may_refuse && refused && length == 0) continue;
    if (refused != (length == 0)) {
      fail(where + ": decoder " + (length == 0 ? "finds nothing" : "finds row " + std::to_string(index) + " '" +
                                                                       rows[index].mnemonic + "'") +
           ", objdump: '" + d.text + "'");
    } else if (!refused && length != d.length) {
      fail(where + ": decoder length " + std::to_string(length) + ", objdump " + std::to_string(d.length) + " '" +
           d.text + "'");
    }
  }
}

bool legacy_prefix_p(int b) {
  return b == 0xf0 || b == 0xf2 || b == 0xf3 || b == 0x2e || b == 0x36 || b == 0x3e || b == 0x26 || b == 0x64 ||
         b == 0x65 || b == 0x66 || b == 0x67;
}

// Every opcode of one map under one prefix, with the 72 ModR/M bytes.
std::vector<instance> grid(int map, int prefix) {
  std::vector<instance> out;
  for (int op = 0; op < 256; op++) {
    if (map == Map_one && (legacy_prefix_p(op) || op == 0x0f)) continue;
    if (map == Map_0f && (op == 0x38 || op == 0x3a)) continue;
    // fwait: objdump joins it with the x87 control instruction after it.
    if (map == Map_one && op == 0x9b) continue;
    for (int reg = 0; reg < 8; reg++) {
      // VEX, EVEX and XOP encodings, which the table leaves out.
      if (map == Map_one && op == 0x8f && reg != 0) continue;
      for (int k = 0; k < 9; k++) {
        int modrm = k < 8 ? 0xc0 | reg << 3 | k : reg << 3 | 3;
        if (map == Map_one && (op == 0xc4 || op == 0xc5 || op == 0x62) && modrm >= 0xc0) continue;
        std::vector<unsigned char> b;
        if (prefix != 0) b.push_back(static_cast<unsigned char>(prefix));
        std::vector<unsigned char> m = map_bytes(map);
        b.insert(b.end(), m.begin(), m.end());
        b.push_back(static_cast<unsigned char>(op));
        b.push_back(static_cast<unsigned char>(modrm));
        if (map == Map_0f && op == 0x0f) b.push_back(0x9e);  // 3DNow!'s pfadd
        out.push_back({b, -1, false, "opcode"});
      }
    }
  }
  if (map == Map_0f && prefix == 0) {
    for (int suffix = 0; suffix < 256; suffix++) {
      out.push_back({{0x0f, 0x0f, 0xc1, static_cast<unsigned char>(suffix)}, -1, false, "3DNow! suffix"});
      out.push_back({{0x0f, 0x0f, 0x43, 0x10, static_cast<unsigned char>(suffix)}, -1, false, "3DNow! suffix"});
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: check-instructions INSTRUCTION-FORMS WORK-DIRECTORY\n");
    return 2;
  }
  if (std::system("objdump --version >/dev/null 2>&1") != 0) {
    std::printf("skipped: objdump is not installed\n");
    return 77;
  }
  std::string forms = argv[1], work = argv[2];
  std::vector<row> rows = read_rows(forms);
  if (rows.empty()) {
    std::printf("instruction-forms wrote no rows\n");
    return 1;
  }
  std::vector<instance> all;
  for (size_t i = 0; i < rows.size(); i++) make_instances(rows[i], static_cast<int>(i), all);
  check_batch(forms, work + "/rows.bin", all, rows, false);
  size_t made = all.size();
  size_t opcodes = 0;
  for (int prefix : {0, 0x66, 0xf2, 0xf3}) {
    std::vector<instance> g;
    for (int map : {Map_one, Map_0f, Map_0f38, Map_0f3a}) {
      std::vector<instance> m = grid(map, prefix);
      g.insert(g.end(), m.begin(), m.end());
    }
    opcodes += g.size();
    check_batch(forms, work + "/opcodes.bin", g, rows, false);
  }
  std::printf("%zu rows, %zu instructions of their forms, %zu opcode slots: %d disagreements\n", rows.size(), made,
              opcodes, failures);
  return failures == 0 ? 0 : 1;
}
