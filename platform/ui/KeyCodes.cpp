#include "platform/ui/KeyCodes.h"

#include <QKeyEvent>

namespace platform {

int keyCodeFromQtKey(int key) {
  using namespace keycode;
  switch (key) {
    case Qt::Key_A: return kA;
    case Qt::Key_B: return kB;
    case Qt::Key_C: return kC;
    case Qt::Key_D: return kD;
    case Qt::Key_E: return kE;
    case Qt::Key_F: return kF;
    case Qt::Key_G: return kG;
    case Qt::Key_H: return kH;
    case Qt::Key_I: return kI;
    case Qt::Key_J: return kJ;
    case Qt::Key_K: return kK;
    case Qt::Key_L: return kL;
    case Qt::Key_M: return kM;
    case Qt::Key_N: return kN;
    case Qt::Key_O: return kO;
    case Qt::Key_P: return kP;
    case Qt::Key_Q: return kQ;
    case Qt::Key_R: return kR;
    case Qt::Key_S: return kS;
    case Qt::Key_T: return kT;
    case Qt::Key_U: return kU;
    case Qt::Key_V: return kV;
    case Qt::Key_W: return kW;
    case Qt::Key_X: return kX;
    case Qt::Key_Y: return kY;
    case Qt::Key_Z: return kZ;
    case Qt::Key_0: case Qt::Key_ParenRight: return k0;
    case Qt::Key_1: case Qt::Key_Exclam: return k1;
    case Qt::Key_2: case Qt::Key_At: return k2;
    case Qt::Key_3: case Qt::Key_NumberSign: return k3;
    case Qt::Key_4: case Qt::Key_Dollar: return k4;
    case Qt::Key_5: case Qt::Key_Percent: return k5;
    case Qt::Key_6: case Qt::Key_AsciiCircum: return k6;
    case Qt::Key_7: case Qt::Key_Ampersand: return k7;
    case Qt::Key_8: case Qt::Key_Asterisk: return k8;
    case Qt::Key_9: case Qt::Key_ParenLeft: return k9;
    case Qt::Key_Equal: case Qt::Key_Plus: return kEqual;
    case Qt::Key_Minus: case Qt::Key_Underscore: return kMinus;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return kLeftBracket;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return kRightBracket;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return kQuote;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return kSemicolon;
    case Qt::Key_Backslash: case Qt::Key_Bar: return kBackslash;
    case Qt::Key_Comma: case Qt::Key_Less: return kComma;
    case Qt::Key_Slash: case Qt::Key_Question: return kSlash;
    case Qt::Key_Period: case Qt::Key_Greater: return kPeriod;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return kGrave;
    case Qt::Key_Return: return kReturn;
    case Qt::Key_Enter: return kKeypadEnter;
    case Qt::Key_Tab: case Qt::Key_Backtab: return kTab;
    case Qt::Key_Space: return kSpace;
    case Qt::Key_Backspace: return kDelete;
    case Qt::Key_Delete: return kForwardDelete;
    case Qt::Key_Escape: return kEscape;
    case Qt::Key_Home: return kHome;
    case Qt::Key_End: return kEnd;
    case Qt::Key_PageUp: return kPageUp;
    case Qt::Key_PageDown: return kPageDown;
    case Qt::Key_Left: return kLeftArrow;
    case Qt::Key_Right: return kRightArrow;
    case Qt::Key_Down: return kDownArrow;
    case Qt::Key_Up: return kUpArrow;
    case Qt::Key_F1: return kF1;
    case Qt::Key_F2: return kF2;
    case Qt::Key_F3: return kF3;
    case Qt::Key_F4: return kF4;
    case Qt::Key_F5: return kF5;
    case Qt::Key_F6: return kF6;
    case Qt::Key_F7: return kF7;
    case Qt::Key_F8: return kF8;
    case Qt::Key_F9: return kF9;
    case Qt::Key_F10: return kF10;
    case Qt::Key_F11: return kF11;
    case Qt::Key_F12: return kF12;
    default: return kNone;
  }
}

int keyCode(const QKeyEvent& event) { return keyCodeFromQtKey(event.key()); }

std::uint32_t modifierFlagsFromQt(Qt::KeyboardModifiers m) {
  std::uint32_t flags = 0;
  if (m & Qt::ControlModifier) flags |= kModifierCommand;
  if (m & Qt::MetaModifier) flags |= kModifierControl;
  if (m & Qt::AltModifier) flags |= kModifierOption;
  if (m & Qt::ShiftModifier) flags |= kModifierShift;
  if (m & Qt::KeypadModifier) flags |= kModifierNumericPad;
  return flags;
}

Qt::KeyboardModifiers qtModifiersFromFlags(std::uint32_t flags) {
  Qt::KeyboardModifiers m;
  if (flags & kModifierCommand) m |= Qt::ControlModifier;
  if (flags & kModifierControl) m |= Qt::MetaModifier;
  if (flags & kModifierOption) m |= Qt::AltModifier;
  if (flags & kModifierShift) m |= Qt::ShiftModifier;
  if (flags & kModifierNumericPad) m |= Qt::KeypadModifier;
  return m;
}

}  // namespace platform
