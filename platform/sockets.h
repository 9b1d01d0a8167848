#pragma once

// The system's socket interface: Winsock 2 on Windows, POSIX sockets elsewhere. The core names
// sockaddr_storage, getaddrinfo and the EAI_ codes through this header alone.
#ifdef _WIN32
#include "platform/windows_api.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
