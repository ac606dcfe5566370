// The program that carries the test programs' precompiled header (Testing.cmake).
