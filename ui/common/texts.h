// The windows' own texts outside tr() of a window class. The Japanese
// source is the key; the translation comes from the catalogue installed at
// start-up (tessera_en.qm), the source itself when there is none. lupdate
// reads Tr and TrS as QCoreApplication::translate (ui/translations/).
// A text kept in a table is marked with QT_TRANSLATE_NOOP(context, text)
// and passed through Tr where it is shown.
#pragma once

#include <string>

#include <QCoreApplication>
#include <QString>

namespace ui {

inline QString Tr(const char* context, const char* source) {
  return QCoreApplication::translate(context, source);
}
inline std::string TrS(const char* context, const char* source) {
  return QCoreApplication::translate(context, source).toStdString();
}

}  // namespace ui
