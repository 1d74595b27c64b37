/* bench: the plain C loops that std's routines are measured against, built
   by bench/run with GCC -O2 freestanding (no C library): -DDECIMAL writes
   the numbers of lib_decimal.kova, -DCOPY copies as lib_copy.kova does. */
typedef unsigned int u32;

static int sys3(int n, int a, int b, int c) {
  int r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(n), "b"(a), "c"(b), "d"(c) : "memory");
  return r;
}
static void quit(int status) {
  for (;;) sys3(1, status, 0, 0);
}
static void write_all(const char* p, int n) {
  while (n > 0) {
    int w = sys3(4, 1, (int)p, n);
    if (w == -4) continue;
    if (w < 0) quit(1);
    p += w;
    n -= w;
  }
}

#ifdef DECIMAL
static char buffer[1 << 20];

static int format_decimal(char* to, int n) {
  char digits[12];
  int k = 0, length = 0;
  u32 u = n < 0 ? -(u32)n : (u32)n;
  do {
    digits[k++] = (char)('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (n < 0) to[length++] = '-';
  while (k > 0) to[length++] = digits[--k];
  return length;
}

void start(void) {
  char* p = buffer;
  for (u32 i = 0; i < 10000000; i++) {
    p += format_decimal(p, (int)(i * 0x9e3779b1u));
    *p++ = '\n';
    if (p - buffer >= 0xffff0) {
      write_all(buffer, (int)(p - buffer));
      p = buffer;
    }
  }
  write_all(buffer, (int)(p - buffer));
  quit(0);
}
#endif

#ifdef COPY
#define Size 0x6400000
static unsigned char from[Size], to[Size];

void start(void) {
  for (u32 i = 0; i < Size; i++) from[i] = 1;
  for (u32 i = 0; i < Size; i++) to[i] = 0;
  for (int round = 0; round < 10; round++)
    for (u32 i = 0; i < Size; i++) to[i] = from[i];
  quit(to[Size - 1] ^ 1);
}
#endif

__asm__(".globl _start\n_start:\n  andl $-16, %esp\n  call start\n  hlt\n");
