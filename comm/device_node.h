#pragma once
// Device nodes and the user of this process as the system shows them: what the port map, the
// device list, the port picker and the hotplug watcher ask of the file system and the user
// database, behind one small interface with one implementation per platform
// (device_node_posix.cpp: stat, access, getpwuid, getgrgid, getgrouplist).
//
// Threads: any; nothing here keeps state. Nothing raises: a failed call comes back as a
// TSysError naming the call and the system's error number (its Message() the system's text).

#include "comm/comm_device_error.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

// A device node (links followed).
struct TDeviceNode {
    bool CharDevice = false;     // a character device (what a serial port is)
    std::uint32_t GroupId = 0;   // the owning group
    QString GroupName;           // the group's name; empty when the group database has none
    bool GroupReadWrite = false; // the owning group may both read and write it
};
// Fills node from the node at path; fails with the error of "stat" (ENOENT: no such node).
TSysError ReadDeviceNode(const QString &path, TDeviceNode &node);

// The numbers of a character device.
struct TCharDevice {
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
};
// The character device at path (links followed); nothing when there is none. One stat, no lookup
// in the group database (a port's presence is checked often, its group only when it is opened
// or refused).
std::optional<TCharDevice> CharacterDeviceAt(const QString &path);
// Whether anything exists at path (links followed).
bool PathExists(const QString &path);
// Ok when this process may both read and write the node at path; otherwise the error of
// "access" (EACCES: refused, ENOENT: no such node).
TSysError CheckReadWriteAccess(const QString &path);

// The user this process runs as (its effective user).
struct TProcessUser {
    bool Known = false; // the user database has an entry for it
    QString Name;       // the login name; empty when unknown
};
TProcessUser CurrentProcessUser();
// Whether the user database lists the process's user as a member of group (by its primary
// group or a supplementary one), whatever the groups of the running login are.
bool UserDatabaseListsInGroup(std::uint32_t group);

} // namespace kiv
