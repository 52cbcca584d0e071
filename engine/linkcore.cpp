// The engine library is assembled from the subsystem libraries linked into it;
// this file only gives the shared library a translation unit of its own.
