#pragma once
// For a library that leaves a thread of its own running after it was asked
// to close (a host call still returning, a name lookup nobody waits for):
// the library must not be unmapped under that thread, so it stays loaded
// for the life of the process once this ran. Cheap after the first call.
namespace vesk {

void keepThisLibraryLoaded();

}  // namespace vesk
