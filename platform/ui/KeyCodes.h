#pragma once
// The program's key codes and modifier flags, and the one table from Qt's keys to them.
//
// Key codes are the positions of the keys on an ANSI keyboard as the program's handlers know them (the digit keys
// 1, 2, 3 are 18, 19, 20; Escape 53; the arrows 123 to 126). Modifier flags are the program's bit values; the
// Command flag comes from Ctrl (and the Control flag from the Meta/Super key), so "Command-C" is Ctrl+C here.
// Safe from any thread (pure functions).
#include <cstdint>

#include <QtCore/qnamespace.h>

class QKeyEvent;

namespace platform {

namespace keycode {
inline constexpr int kNone = -1;
inline constexpr int kA = 0, kS = 1, kD = 2, kF = 3, kH = 4, kG = 5, kZ = 6, kX = 7, kC = 8, kV = 9;
inline constexpr int kB = 11, kQ = 12, kW = 13, kE = 14, kR = 15, kY = 16, kT = 17;
inline constexpr int k1 = 18, k2 = 19, k3 = 20, k4 = 21, k6 = 22, k5 = 23, kEqual = 24, k9 = 25, k7 = 26;
inline constexpr int kMinus = 27, k8 = 28, k0 = 29, kRightBracket = 30, kO = 31, kU = 32, kLeftBracket = 33;
inline constexpr int kI = 34, kP = 35, kReturn = 36, kL = 37, kJ = 38, kQuote = 39;
inline constexpr int kK = 40, kSemicolon = 41, kBackslash = 42, kComma = 43, kSlash = 44;
inline constexpr int kN = 45, kM = 46, kPeriod = 47, kTab = 48, kSpace = 49, kGrave = 50, kDelete = 51;
inline constexpr int kEscape = 53;
inline constexpr int kKeypadEnter = 76, kF5 = 96, kF6 = 97, kF7 = 98, kF3 = 99, kF8 = 100, kF9 = 101;
inline constexpr int kF11 = 103, kF10 = 109, kF12 = 111, kHome = 115, kPageUp = 116, kForwardDelete = 117;
inline constexpr int kF4 = 118, kEnd = 119, kF2 = 120, kPageDown = 121, kF1 = 122;
inline constexpr int kLeftArrow = 123, kRightArrow = 124, kDownArrow = 125, kUpArrow = 126;
}  // namespace keycode

// Modifier flags (the program's bit values).
enum ModifierFlag : std::uint32_t {
  kModifierCapsLock = 1u << 16,
  kModifierShift = 1u << 17,
  kModifierControl = 1u << 18,
  kModifierOption = 1u << 19,
  kModifierCommand = 1u << 20,
  kModifierNumericPad = 1u << 21,
};

// The key code of a Qt key (Qt::Key), or keycode::kNone for keys the program has no code for. Letters and digits
// are matched whatever the case; the keypad digits give the main row's codes.
int keyCodeFromQtKey(int qtKey);
// The key code of a key event (keyCodeFromQtKey of its key).
int keyCode(const QKeyEvent& event);
// The program's modifier flags of Qt's modifiers: Ctrl -> Command, Meta -> Control, Alt -> Option, Shift -> Shift,
// Keypad -> NumericPad.
std::uint32_t modifierFlagsFromQt(Qt::KeyboardModifiers modifiers);
// The Qt modifiers that give `flags` (the inverse of the above).
Qt::KeyboardModifiers qtModifiersFromFlags(std::uint32_t flags);

}  // namespace platform
