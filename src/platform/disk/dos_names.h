// DOS 8.3 names: what a valid name is, how a typed name component is brought into DOS form,
// and the DOS names under which the entries of a host directory are seen (their own name in
// upper case where it is a valid 8.3 name, a short alias otherwise).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `text` with the letters a..z in upper case, as DOS upper-cases names; every other byte
// unchanged.
std::string UpperCase(std::string_view text);

// The first eight bytes of `name` as a number that orders as they do in byte order, for
// sorting names quickly: names hold no NUL, so a shorter name that begins a longer one comes
// first. Names with equal keys are compared whole. With `upper`, of the name in upper case.
std::uint64_t OrderKey(std::string_view name, bool upper = false);

// True for a valid DOS name in upper case: 1 to 8 name characters, optionally a dot and 1 to
// 3 extension characters, all of them letters, digits or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
// A name never ends in a dot: "NAME." is only a way of typing NAME (DosComponent).
bool IsDosName(std::string_view name);

// A name component as DOS reads it: upper case, the name cut to 8 and the extension to 3
// characters ("LONGFILENAME.TEXT" is "LONGFILE.TEX"). Wildcards pass unchanged.
std::string DosComponent(std::string_view component);

// The DOS names of the entries of one directory (of a host directory, or of an image in its
// directory order). Returns one name per name, in the same order: a name that is a valid 8.3
// name in any case is seen in upper case, unless an earlier name has that name already (as a
// name that occurs twice on an image does); every other name gets an alias such as
// "LONGNA~1.TXT", numbered in byte order of the names and never equal to another name.
std::vector<std::string> AssignDosNames(const std::vector<std::string>& host_names);

// AssignDosNames over `count` names that `name_of` gives by their place, without a copy of
// them: `assign` receives the place and the DOS name of each, valid names first, then the
// aliases. Only the names' places and the aliases are held meanwhile.
void AssignDosNames(std::size_t count, const std::function<std::string_view(std::size_t)>& name_of,
                    const std::function<void(std::size_t, std::string_view)>& assign);

}  // namespace platform
