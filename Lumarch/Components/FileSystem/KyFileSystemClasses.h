#pragma once
// Makes the archivable classes of the file-system model known to the unarchiver: the nodes and the image record.
// Idempotent and thread-safe; the nodes and records call it when they are made, and a process that only decodes
// them (the face service) calls it before its first read.
void KyFileSystemRegisterClasses();
