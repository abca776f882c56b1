#pragma once

// Process-wide tables of waveform and random values. Each holds N + 1 floats
// whose last entry repeats entry 0, so a rounding or interpolating reader may
// index N. They are built once, before the first render, and only read after
// that, so readers take no lock.

inline constexpr int kLookupTableSize = 16384;
inline constexpr int kRandomTableSize = 4096;

extern float* sine_table;                 // sin(x)
extern float* sinc_table;                 // Sinc((i - 8192) / 8192)
extern float* random_sine_table;          // 0.33 (sin x + sin 3x + sin 6x)
extern float* random_sine_table2;         // 0.33 (sin x + sin 2x + sin 4x)
extern float* lfo_sine_squared_table;     // sin x |sin x|
extern float* lfo_sine_cubed_table;       // sin^3 x
extern float* lfo_sine_square_root_table; // sign(sin x) sqrt|sin x|
extern float* random_table;               // uniform in [0, 1), 4096 entries

// Builds every table that is still missing and publishes it. Safe to call
// from several threads and more than once: a table is built only once per
// process and never rebuilt, so later callers reuse the first tables.
void p_build_lookup_tables();

// Builders of tables of any size: each allocates size + 1 floats (released
// with delete[]), writes entry size as a copy of entry 0 and stores the
// pointer in *table. Sizes below 1 give null.
void PrepareSineTable(float** table, int size);
void PrepareSincTable(float** table, int size);
void PrepareRandomSineTable(float** table, int size);
void PrepareRandomSineTable2(float** table, int size);
void PrepareRandomSineSquaredTable(float** table, int size);
void PrepareRandomSineCubedTable(float** table, int size);
void PrepareRandomSqrtSineTable(float** table, int size);
void PrepareRandomTable(float** table, int size);
