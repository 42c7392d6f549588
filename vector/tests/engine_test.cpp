// The sine table against its rule, and the engine's worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine.h"
#include "part_testing.h"

namespace {

TEST(SineTable, EveryEntryIsTheFloorOfItsSine) {
    // Worked out here in long double, apart from the engine's own series.
    for (int i = 0; i < SineTableSize; ++i) {
        const int turn_step = i % FullTurn;
        if (turn_step % QuarterTurn == 0) continue;  // the whole-number entries have their own test
        const long double exact = 127.0L * std::sin(2.0L * std::numbers::pi_v<long double> * turn_step / FullTurn);
        EXPECT_EQ(SineTable[i], int(std::floor(exact))) << "entry " << i;
    }
}

TEST(SineTable, QuarterTurnsAndListedEntries) {
    struct Case {
        int index, value;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0}, {256, 127}, {512, -1}, {768, -127}, {1024, 0}, // whole numbers, 512 held at -1
        {1, 0}, {513, -1},                                      // +0.78 floors to 0, -0.78 to -1
        {128, 89}, {1279, 126},
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(SineTable[c.index], c.value) << "entry " << c.index;
    const int first_sixteen[16] = {0, 0, 1, 2, 3, 3, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(SineTable[i], first_sixteen[i]) << "entry " << i;
    for (int i = FullTurn; i < SineTableSize; ++i) EXPECT_EQ(SineTable[i], SineTable[i - FullTurn]) << "entry " << i;
    for (int8_t v : SineTable) {
        EXPECT_GE(v, -127);
        EXPECT_LE(v, 127);
    }
}

TEST(Engine, SineAndCosine) {
    struct Case {
        int16_t a;
        int sine, cosine;
    };
    const Case cases[] = {
        {0, 0, 127},
        {256, 127, -1},
        {512, -1, -127},
        {1023, -1, 126},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sine_at(c.a), c.sine) << "a = " << c.a;
        EXPECT_EQ(cosine_at(c.a), c.cosine) << "a = " << c.a;
    }
}

TEST(Engine, ScaledProductFloorsAndReadsTheLowByte) {
    struct Case {
        int16_t v;
        int8_t t;
        int expected;
    };
    // clang-format off
    const Case cases[] = {
        {-1, 1, -1}, {1, 1, 0},
        {30, 127, 29}, {-30, 127, -30},
        {130, 127, -126},   // 130 enters as -126: floor(-126 * 127 / 128) = -126
        {-129, 127, 126},   // -129 enters as 127
        {128, 127, -127},   // 128 enters as -128
        {-128, -127, 127},  // the largest product, 16256
    };
    // clang-format on
    for (const Case& c : cases) EXPECT_EQ(scaled_product(c.v, c.t), c.expected) << c.v << " x " << int(c.t);
}

TEST(Engine, RotatePoint) {
    struct Case {
        Vertex in;
        RotationAngles angles;
        Vertex out;
    };
    // clang-format off
    const Case cases[] = {
        // Zero angles shrink positive coordinates by one per factor 127/128.
        {{30, 30, 0}, {0, 0, 0}, {28, 28, 0}},
        {{30, -30, 0}, {0, 0, 0}, {28, -30, 0}},
        {{-30, -30, 0}, {0, 0, 0}, {-30, -30, 0}},
        {{100, 0, 0}, {0, 0, 0}, {98, 0, 0}},
        // Quarter turns about each axis; the cosine there is -1, not 0.
        {{30, 0, 0}, {0, 0, 256}, {-1, 28, 0}},
        {{0, 30, 0}, {256, 0, 0}, {0, -1, 28}},
        {{30, 0, 0}, {0, 256, 0}, {-1, 0, -29}},
        {{30, 0, 0}, {0, 0, 128}, {20, 20, 0}},
        // The cloud's flung vertex at a = 55: x = 128 after stage two enters stage three as -128.
        {{100, 60, 100}, {55, 55, 55}, {-126, -21, 71}},
        // The cloud at a = 1.
        {{-60, -60, -60}, {1, 1, 1}, {-60, -60, -60}},
        {{20, 20, 20}, {1, 1, 1}, {18, 18, 18}},
        {{100, 60, 100}, {1, 1, 1}, {96, 58, 96}},
        // The quad's frame 1 corners.
        {{-30, -30, 0}, {4, 12, 12}, {-28, -33, 2}},
        {{30, -30, 0}, {4, 12, 12}, {30, -29, -3}},
        {{30, 30, 0}, {4, 12, 12}, {26, 30, -2}},
        {{-30, 30, 0}, {4, 12, 12}, {-32, 25, 3}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const Vertex got = rotate_point(c.in, c.angles);
        EXPECT_EQ(got, c.out) << "(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ") by (" << c.angles.x << ", "
                              << c.angles.y << ", " << c.angles.z << ") gave (" << got.x << ", " << got.y << ", "
                              << got.z << ")";
    }
}

TEST(Engine, EqualAnglesOverTheCloudAndCubeRuns) {
    // Frame f (from 1) of the cloud (step 2: 1023 + 2 gives 1) and of the
    // cube (step 5: 1021 + 5 gives 1, not 2).
    struct Case {
        int16_t step;
        int frame, angle;
    };
    const Case cases[] = {
        {2, 1, 1}, {2, 512, 1023}, {2, 513, 1}, {2, 1000, 975}, {5, 1, 1}, {5, 205, 1021}, {5, 206, 1}, {5, 1000, 896},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vector_frames::equal_angle(c.frame, c.step), c.angle) << "step " << c.step << ", frame " << c.frame;
    for (int16_t step : {2, 5}) {
        RotationAngles a{1, 1, 1};
        for (int f = 1; f <= 1000; ++f) {
            ASSERT_EQ(a.y, vector_frames::equal_angle(f, step)) << "step " << step << ", frame " << f;
            ASSERT_TRUE(a.x == a.y && a.z == a.y);
            step_equal_angles(a, step);
        }
    }
}

}  // namespace
