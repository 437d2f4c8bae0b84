#pragma once

// The generated scripts under config/ in the home path: autogen.cfg (the archived cvars) and
// keybindings.cfg (the key bindings), and the commands that write them under other names.
// Main thread only.

#include <string_view>

// Writes the content of a generated file to an open legacy file handle, which it leaves open.
using ConfigWriter = void (*)(int handle);

// Writes config/<fileName>: the header line, then the writer's content, through a temporary
// file that replaces the old one only when it is closed. False when the file could not be
// opened (with the Notice "Couldn't write %s."), could not be written or put in place, or
// when the path does not fit in kMaxQPath (the Notice "Couldn't write %s: name too long.").
// Temporary files that earlier writes left under config/ are removed first.
bool Cmd_WriteConfigFile(const char* fileName, ConfigWriter writer);

// The writer of autogen.cfg and "writeconfig": the text of Cvar::WriteVariables.
void WriteArchivedCvars(int handle);

// The key bindings' side of keybindings.cfg and "writebindings", which the client owns: it
// registers its writer and its changed mark here, so that this library never calls up into
// the client. Until then the file holds the header alone and is never due.
struct KeyBindingsWriter {
    ConfigWriter write = nullptr;
    // True once after the bindings changed: the call clears the mark.
    bool (*takeChanged)() = nullptr;
};
void SetKeyBindingsWriter(KeyBindingsWriter writer);

// The functions of "writeconfig <filename>" and "writebindings <filename>".
void WriteConfigCommand();
void WriteBindingsCommand();
// Registers "writeconfig" and "writebindings" through the legacy interface; initialisation
// calls it.
void RegisterConfigFileCommands();

// When the write-back runs. The frame writes a file only when something in it changed since
// the last write; the shut-down also retries a file whose last write failed, so that a change
// made just before quitting, or one that could not be written at the time, is not lost.
enum class ConfigWriteBack { OnChange, AtShutdown };

// exec of the script config/<fileName> read it (readable: also when there was no such file)
// or failed to read it. The write-back leaves a generated file that exists but could not be
// read alone until it has been read once: it holds settings that were never loaded.
void NoteConfigFileRead(std::string_view fileName, bool readable);

// Writes autogen.cfg when an archived cvar changed (the Archive or UserArchive bit of the
// cvar changed-flags mask, which it clears first) and keybindings.cfg when a binding changed.
// A file whose write fails, or that is left alone as unreadable, stays marked and is tried
// again at the next change and at shut-down. The frame calls it with OnChange once
// initialisation has finished; every orderly shut-down (quit, a termination signal) calls it
// with AtShutdown.
void WriteBackConfigFiles(ConfigWriteBack when);
