// frames_test.cpp: the two lattice parts run in virtual time, frame by frame.
#include <gtest/gtest.h>
