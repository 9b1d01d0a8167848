#pragma once

#ifdef _WIN32
// The Windows API as the core uses it. windows.h names the A and W forms of its functions
// through macros; the names below are the core's own methods too, so the macros go.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#undef MessageBox
#undef SetVolumeLabel
#endif
