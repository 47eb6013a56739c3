/*
 * Holds the table that maps each script error code to its symbolic name, the text shown for it,
 * when it is raised and, for codes a script may ignore, the name that ignores it. The table is a
 * function-local static, built on first use and never changed, so the pointers FindScrErrorCode
 * returns stay valid for the rest of the run. Lookups scan the table in order and return the first
 * entry with the code.
 */
#include "script/script_error_codes.h"

namespace kiv {

const QList<TScrErrorCode> &ScrErrorCodes()
{
    using R = TScrErrorRaise;
    // Most texts equal the symbolic name, but ERROR_NO_ETX_RECEIVED shows "40" instead. The three
    // DB_ERROR codes share one ignore name, and only the UnlessIgnored rows carry a name; all
    // others have nullptr.
    static const QList<TScrErrorCode> table{
        {BOX_CMD_OK, "BOX_CMD_OK", "Ok", R::Never, nullptr},
        {ERROR_COMM_NOT_OPENED, "ERROR_COMM_NOT_OPENED", "ERROR_COMM_NOT_OPENED", R::Always, nullptr},
        {ERROR_COMM_NOT_EXISTS, "ERROR_COMM_NOT_EXISTS", "ERROR_COMM_NOT_EXISTS", R::Always, nullptr},
        {ERROR_INVALID_TCP_COMM, "ERROR_INVALID_TCP_COMM", "ERROR_INVALID_TCP_COMM", R::Always, nullptr},
        {ERROR_INVALID_SERIAL_COMM, "ERROR_INVALID_SERIAL_COMM", "ERROR_INVALID_SERIAL_COMM", R::Always,
         nullptr},
        {ERROR_COMM_LIST_IS_NIL, "ERROR_COMM_LIST_IS_NIL", "ERROR_COMM_LIST_IS_NIL", R::Always, nullptr},
        {ERROR_COMM_LIST_IS_EMPTY, "ERROR_COMM_LIST_IS_EMPTY", "ERROR_COMM_LIST_IS_EMPTY", R::Always,
         nullptr},
        {BOX_CMD_NO, "BOX_CMD_NO", "BOX_CMD_NO", R::Quiet, nullptr},
        {ERROR_NO_ETX_RECEIVED, "ERROR_NO_ETX_RECEIVED", "40", R::Quiet, nullptr},
        {ERROR_ERROR_RECEIVED, "ERROR_ERROR_RECEIVED", "ERROR_ERROR_RECEIVED", R::Quiet, nullptr},
        {ERROR_INVALID_MEAS_POINT, "ERROR_INVALID_MEAS_POINT", "ERROR_INVALID_MEAS_POINT", R::Always,
         nullptr},
        {ERROR_CP_string, "ERROR_CP_string", "ERROR_CP_string", R::Always, nullptr},
        {ERROR_GL_VARIABLE_NOT_EXISTS, "ERROR_GL_VARIABLE_NOT_EXISTS", "ERROR_GL_VARIABLE_NOT_EXISTS",
         R::Always, nullptr},
        {ERROR_FILE_READ, "ERROR_FILE_READ", "ERROR_FILE_READ", R::Always, nullptr},
        {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", "ERROR_FILE_NOT_FOUND", R::Always, nullptr},
        {ERROR_FILE_VAR_IN_USE, "ERROR_FILE_VAR_IN_USE", "ERROR_FILE_VAR_IN_USE", R::Always, nullptr},
        {ERROR_FILE_NOT_CLOSED, "ERROR_FILE_NOT_CLOSED", "ERROR_FILE_NOT_CLOSED", R::Quiet, nullptr},
        {ERROR_LABEL_NOT_FOUND, "ERROR_LABEL_NOT_FOUND", "ERROR_LABEL_NOT_FOUND", R::Always, nullptr},
        {ERROR_END_OF_FILE, "ERROR_END_OF_FILE", "ERROR_END_OF_FILE", R::Quiet, nullptr},
        {ERROR_END_OF_string, "ERROR_END_OF_string", "ERROR_END_OF_string", R::Quiet, nullptr},
        {ERROR_CALL_DEPTH, "ERROR_CALL_DEPTH", "ERROR_CALL_DEPTH", R::Always, nullptr},
        {DB_ERROR_DATASET_NOT_ACTIVE, "DB_ERROR_DATASET_NOT_ACTIVE", "DB_ERROR_DATASET_NOT_ACTIVE",
         R::UnlessIgnored, "_IGNORE_DB_ERROR"},
        {ERROR_INVALID_PARAM, "ERROR_INVALID_PARAM", "ERROR_INVALID_PARAM", R::UnlessIgnored,
         "_IGNORE_INVALID_PARAM"},
        {ERROR_INVALID_INDEX, "ERROR_INVALID_INDEX", "ERROR_INVALID_INDEX", R::Always, nullptr},
        {ERROR_COM_INIT, "ERROR_COM_INIT", "ERROR_COM_INIT", R::UnlessIgnored, "_IGNORE_INIT_COM_ERROR"},
        {ERROR_INVALID_NUMBER, "ERROR_INVALID_NUMBER", "ERROR_INVALID_NUMBER", R::Always, nullptr},
        {ERROR_BOX_CANCELED, "ERROR_BOX_CANCELED", "ERROR_BOX_CANCELED", R::Quiet, nullptr},
        {ERROR_INVALID_VARIABLE, "ERROR_INVALID_VARIABLE", "ERROR_INVALID_VARIABLE", R::Always, nullptr},
        {ERROR_RUN_CANCELED, "ERROR_RUN_CANCELED", "ERROR_RUN_CANCELED", R::Always, nullptr},
        {DB_ERROR_DATASET_NOT_FOUND, "DB_ERROR_DATASET_NOT_FOUND", "DB_ERROR_DATASET_NOT_FOUND",
         R::UnlessIgnored, "_IGNORE_DB_ERROR"},
        {DB_ERROR_DATAFIELD_NOT_FOUND, "DB_ERROR_DATAFIELD_NOT_FOUND", "DB_ERROR_DATAFIELD_NOT_FOUND",
         R::UnlessIgnored, "_IGNORE_DB_ERROR"},
        {ERROR_INVALID_COMMAND, "ERROR_INVALID_COMMAND", "ERROR_INVALID_COMMAND", R::Always, nullptr},
        {ERROR_USER_DEFINED, "ERROR_USER_DEFINED", "ERROR_USER_DEFINED", R::Always, nullptr},
    };
    return table;
}

const TScrErrorCode *FindScrErrorCode(int Code)
{
    for (const TScrErrorCode &c : ScrErrorCodes())
        if (c.Code == Code)
            return &c;
    // Returns nullptr for a code that is not in the table.
    return nullptr;
}

QString ScrErrorText(int Code)
{
    const TScrErrorCode *c = FindScrErrorCode(Code);
    // An unknown code is shown as its decimal number, so every code yields some text.
    return c ? QString::fromLatin1(c->Text) : QString::number(Code);
}

} // namespace kiv
