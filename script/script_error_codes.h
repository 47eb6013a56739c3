#pragma once
// The script engine's error codes: each named code is a constant of every executer's
// calculator, so that a script compares _LAST_ERROR with a name (CMP _LAST_ERROR,
// ERROR_BOX_CANCELED). SetError stores a code in _LAST_ERROR and raises unless the code is
// quiet, suppressed by I-, or ignored by its _IGNORE_... variable.

#include <QList>
#include <QString>

namespace kiv {

constexpr int BOX_CMD_OK = 0;
constexpr int ERROR_COMM_NOT_OPENED = 1;
constexpr int ERROR_COMM_NOT_EXISTS = 2;
constexpr int ERROR_INVALID_TCP_COMM = 3;
constexpr int ERROR_INVALID_SERIAL_COMM = 4;
constexpr int ERROR_COMM_LIST_IS_NIL = 5;
constexpr int ERROR_COMM_LIST_IS_EMPTY = 6;
constexpr int BOX_CMD_NO = 10;
constexpr int ERROR_NO_ETX_RECEIVED = 40;
constexpr int ERROR_ERROR_RECEIVED = 41;
constexpr int ERROR_INVALID_MEAS_POINT = 50;
constexpr int ERROR_CP_string = 60;
constexpr int ERROR_GL_VARIABLE_NOT_EXISTS = 70;
constexpr int ERROR_FILE_READ = 80;
constexpr int ERROR_FILE_NOT_FOUND = 90;
constexpr int ERROR_FILE_VAR_IN_USE = 91;
constexpr int ERROR_FILE_NOT_CLOSED = 92;
constexpr int ERROR_LABEL_NOT_FOUND = 100;
constexpr int ERROR_END_OF_FILE = 110;
constexpr int ERROR_END_OF_string = 111;
// Too many CALLs pending at once (MaxScriptCallDepth); raises even under I-.
constexpr int ERROR_CALL_DEPTH = 120;
constexpr int DB_ERROR_DATASET_NOT_ACTIVE = 1000;
constexpr int ERROR_INVALID_PARAM = 2000;
constexpr int ERROR_INVALID_INDEX = 2500;
constexpr int ERROR_COM_INIT = 3000;
constexpr int ERROR_INVALID_NUMBER = -1;
constexpr int ERROR_BOX_CANCELED = -2;
constexpr int ERROR_INVALID_VARIABLE = -3;
constexpr int ERROR_RUN_CANCELED = -99;
constexpr int DB_ERROR_DATASET_NOT_FOUND = -1000;
constexpr int DB_ERROR_DATAFIELD_NOT_FOUND = -1001;
constexpr int ERROR_INVALID_COMMAND = -100000;
constexpr int ERROR_USER_DEFINED = -200000;

// How SetError treats a code.
enum class TScrErrorRaise {
    Never, // 0: success
    Always,
    Quiet,         // stored in _LAST_ERROR only
    UnlessIgnored, // raises unless its _IGNORE_... variable is non-zero
};

struct TScrErrorCode {
    int Code;
    const char *Name; // the calculator constant
    const char *Text; // _LAST_ERROR_TEXT
    TScrErrorRaise Raise;
    const char *IgnoreVar; // for UnlessIgnored: the variable that suppresses it
};

// The table of named codes, in the order the constants are registered.
const QList<TScrErrorCode> &ScrErrorCodes();
// _LAST_ERROR_TEXT of a code: its name, or its decimal text for codes without one (40 too).
QString ScrErrorText(int Code);
// The table entry of a code, or null for an unnamed code (which always raises).
const TScrErrorCode *FindScrErrorCode(int Code);

} // namespace kiv
