// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#ifndef KRONVALD_SNDFILE
 #define KRONVALD_SNDFILE 0
#endif

namespace kronvald::render
{
enum class Format
{
    wav,
    flac
};

/** The file name extension of @p format, without the dot. */
juce::String extensionOf (Format format);

struct Options
{
    juce::File input, output;
    juce::Array<juce::File> inputs; // several inputs: each rendered into outputFolder, by its name
    juce::File outputFolder;
    float mix = 0.0f;
    bool mixGiven = false; // without --mix the output is the input passed through dry
    double gainDb = 0.0;   // applied to the input before the processor
    int blockSize = 512;
    int bits = 32; // 32: float; 16 or 24: whole numbers, TPDF-dithered (FLAC: 24 unless chosen)
    Format format = Format::wav;
    static constexpr int maxBlockSize = 1 << 20;
    static constexpr double minGainDb = -96.0, maxGainDb = 24.0;
};

struct Summary
{
    double seconds = 0.0;
    float inputPeak = 0.0f, outputPeak = 0.0f, outputRms = 0.0f;
    int channels = 0;
    double sampleRate = 0.0;
    juce::String warning; // something the user should know about a render that succeeded
    juce::int64 samples = 0, samplesOver = 0; // all written (every channel's) and those beyond 0 dBFS
    juce::int64 firstOver = -1;               // the frame of the first of those, -1 if none
    juce::int64 inputNotFinite = 0;           // input samples that are NaN or infinite (every channel's)
    juce::int64 firstNotFinite = -1;          // the frame of the first of those, -1 if none
    juce::int64 outputNotFinite = 0;          // output samples that are NaN or infinite, before any quantising
    int bits = 32;                            // of the output's samples: 32 is float
};

/** Reads a whole string as a finite number (surrounding spaces allowed); false for anything else. */
bool parseNumber (const juce::String& text, double& value);

/** Parses "INPUT OUTPUT [--mix V] [--gain DB] [--block N] [--bits 16|24|32] [--format wav|flac]", or
    "INPUT... FOLDER" with the same options: when the last path is an existing folder, or there are
    more than two paths, each input is rendered into the folder under its own name (its extension
    made that of the format). The format is --format's, else FLAC for a lone output named .flac,
    else WAV; FLAC takes 16 or 24 bits (24 unless chosen). A lone output must be named for its
    format (.wav or .flac), unless it is a FIFO or device (standard output), which takes any name.
    Returns an error message, empty on success. */
juce::String parseArguments (const juce::StringArray& args, Options& options);

/** Runs the plug-in's processor over the input (WAV; FLAC, AIFF or Ogg Vorbis where the build has
    libsndfile; chosen by the file's first bytes, not its name) and writes a WAV of 32-bit float
    samples, or of 16 or 24-bit whole numbers with TPDF dither, with the extensible header; or a
    FLAC of those whole numbers. A file that
    the renderer cannot read whole, or that holds no audio, is refused, naming what is wrong with
    it; so is one that shrinks during the render. The output is written and put in place as
    OutputFile says: it appears only when complete, a failure (a full disk included) or anything
    that ends the run leaves an existing file untouched and nothing behind, a symbolic link is
    written through, a read-only output or a name not ending in the format's extension is refused, and an existing
    FIFO or device is written into once the render is complete, never replaced. Returns an error
    message, empty on success. */
juce::String renderFile (const Options& options, Summary& summary);

/** The renders that parseArguments asked for: one, or one for each input into the folder. */
juce::Array<Options> eachRender (const Options& options);

/** Whether the file is the one this process's standard output goes to (/dev/stdout, say). */
bool isStandardOutput (const juce::File& file);

juce::String describe (const Summary& summary);

/** The warnings of a render that succeeded, each naming the file it concerns (the input for what
    was read from it, the output for what was written), to be printed after its summary. */
juce::StringArray warningsOf (const Options& render, const Summary& summary);

/** What to say once, before the renders, when no --mix was given: the outputs are the inputs
    passed through dry. Empty when --mix was given. */
juce::String describeDryDefault (const Options& options);

/** What to tell the user when the output goes over 0 dBFS (empty if it never does): how far, how
    often, from when, and what to do about it. A 32-bit float file keeps such peaks, but whatever
    plays it or turns it into whole numbers clips them. */
juce::String describeOvers (const Summary& summary);
} // namespace kronvald::render
