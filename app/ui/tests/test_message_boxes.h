#pragma once
// Message boxes in window tests: RecordBoxes gives a procedure for kiv::SetMessageBoxProc that
// keeps each box the code asks for (its text, and its flags where the test wants them) and
// answers it with one fixed answer instead of showing it. The lists are the caller's and must
// outlive the procedure; kiv::SetMessageBoxProc() puts the real box back.

#include "services/message_box.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace flashwright::testing {

// A message box the window asked for: its text and the flags it was asked with.
struct TShownBox {
    QString Text;
    std::uint32_t Flags;
};

inline kiv::TMessageBoxProc RecordBoxes(QList<TShownBox> &boxes, kiv::TMsgBoxResult answer = kiv::mbrs_Ok)
{
    return [&boxes, answer](const QString &text, std::uint32_t flags, int) {
        boxes.append({text, flags});
        return answer;
    };
}

inline kiv::TMessageBoxProc RecordBoxes(QStringList &texts, QList<std::uint32_t> &flags,
                                        kiv::TMsgBoxResult answer = kiv::mbrs_Ok)
{
    return [&texts, &flags, answer](const QString &text, std::uint32_t style, int) {
        texts << text;
        flags << style;
        return answer;
    };
}

inline kiv::TMessageBoxProc RecordBoxes(QStringList &texts, kiv::TMsgBoxResult answer = kiv::mbrs_Ok)
{
    return [&texts, answer](const QString &text, std::uint32_t, int) {
        texts << text;
        return answer;
    };
}

} // namespace flashwright::testing
