#pragma once

namespace keepstow {

// The maker's pages behind the four links at the foot of the window, and the copyright line.
inline constexpr const char* kCopyrightLine = "© 2009 Harlowen";
inline constexpr const char* kHomePageAddress = "https://harlowen.example/";
inline constexpr const char* kProgramPageAddress = "https://harlowen.example/keepstow/";
inline constexpr const char* kContactsPageAddress = "https://harlowen.example/contacts/";
inline constexpr const char* kForumAddress = "https://forum.harlowen.example/";

}  // namespace keepstow
