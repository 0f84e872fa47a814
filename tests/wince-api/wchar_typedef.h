// What the C runtime's headers declare when the compiler is told that wchar_t is no type of its
// own (/Zc:wchar_t-, as many device projects build): wchar_t is then unsigned short, and a
// function overloaded on both is defined twice. The MSVC-mode proxy includes this first.
#pragma once

typedef unsigned short wchar_t;
#define _WCHAR_T_DEFINED
