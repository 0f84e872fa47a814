// An entry point whose calls break each rule of the stack budget once: a frame larger than the
// budget, a recursion, and a call through a function pointer nobody has described.
extern void Use(char* bytes);

__attribute__((noinline)) void Big() {
  char bytes[30000];
  Use(bytes);
}

int Pong(int n);
__attribute__((noinline)) int Ping(int n) {
  char b[8];
  Use(b);
  return n > 0 ? Pong(n - b[0]) * 3 + 1 : 0;
}
__attribute__((noinline)) int Pong(int n) {
  char b[8];
  Use(b);
  return Ping(n - b[1]) * 5 + 2;
}

typedef void (*Hook)(char* bytes);
__attribute__((noinline)) void CallHook(Hook hook) {
  char b[4];
  hook(b);
}

int WinMain(void*, void*, wchar_t*, int) {
  Big();
  CallHook(&Use);
  return Ping(3);
}
