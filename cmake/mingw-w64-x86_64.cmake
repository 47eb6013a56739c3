# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and std::mutex need). FW_WINDOWS_QT names the prefix of the Qt for Windows that
# scripts/windows-qt builds; its packages are searched there only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(fw_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${fw_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${fw_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${fw_mingw_triplet}-windres)

if(NOT FW_WINDOWS_QT AND DEFINED ENV{FW_WINDOWS_QT})
    set(FW_WINDOWS_QT "$ENV{FW_WINDOWS_QT}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FW_WINDOWS_QT)
set(CMAKE_FIND_ROOT_PATH /usr/${fw_mingw_triplet} ${FW_WINDOWS_QT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
