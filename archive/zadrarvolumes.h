// The volumes of a RAR set (the 1.5 to 4 format): where a volume stands in
// its set and which volume begins it, shared by the lister and the
// extractor.
//
// RAR names volumes two ways, which the main header tells apart (flag 0x10,
// RAR 3 and later): by a number in the name (arc.part1.rar, arc.part01.rar,
// arc.000.rar; the last run of digits before the extension counts), or by
// the extension (arc.rar, arc.r00 ... arc.r99, arc.s00). Volumes renamed or
// cut by a file splitter may bear a number as their whole extension
// (arc.000 or arc.001 first, then arc.002 ...): that number counts, however
// the main header says they were named. A volume of RAR 3
// and later stores its own place in its end block, which is believed before
// the name: a set may begin at arc.000.rar or at arc.part1.rar. The volume
// after a given one is named by RARNextVolumeName (rar/unrar.h), the rule
// the RAR library follows.
#pragma once

#include <string>
#include <vector>

// The place of a volume in its set, counted from 1: the number its end
// block stores, or by its name (name.part3.rar is the third; a set counted
// by another number begins at 0 where a volume numbered 0 stands beside it;
// name.rar the first, name.r00 the second, name.r99 the 101st and name.s00
// the 102nd). 1 for an archive that is no volume of a set, and for the
// set's first (main header flag 0x100).
int RarVolumeOrdinal(const std::string& path);
// The name of the first volume of the set a later volume belongs to
// (name.part03.rar gives name.part01.rar, name.002.rar name.000.rar where
// it stores its place, name.003 name.001 where it is the third, name.r00
// and name.s12 give name.rar; a first volume
// that stands beside as a self-extractor, .exe, is named so); empty for a
// first volume.
std::string RarFirstVolumeName(const std::string& path);
// The first volume of the set that the RAR archive at path belongs to, when
// path is a later volume (its main header, of the given flags, marks a
// volume but not the set's first, and its name says where the set begins);
// empty for a first volume or an archive alone.
std::string RarSetBeginning(const std::string& path, int mainFlags);
// The volumes of the set that begins with first that stand in its folder,
// first included, in the order of their places in the set (gaps left out).
std::vector<std::string> RarSetVolumes(const std::string& first);
// The name of the volume before the one at path in its set (name.part2.rar
// gives name.part1.rar, name.r01 name.r00, name.r00 name.rar, name.002
// name.001), whether it is there or not; empty for a set's first volume.
std::string RarVolumeNameBefore(const std::string& path);
// The volume a set is read from when path, a later volume, is opened and
// the set's first volume is missing: the earliest of its volumes that
// stand beside path (path itself at the latest). path itself where the
// first volume is there, or path is no later volume.
std::string RarEarliestVolumeStanding(const std::string& path);
