// The encoding loop's tuning (lzw/encode/encode_loop.h), one record a dictionary type holds as its
// `tuning` member, so that every difference between the two dictionaries' loops is a value stated
// beside its reason there. The values are given in the order of the fields below.
#pragma once

struct LoopTuning {
    int round_bytes;  // a frozen round, and the longest filling stretch
    // The filling stretch is cut to the room left in the dictionary (it has no code limit of its
    // own), and is started only from this many bytes.
    bool stretch_cut_to_room;
    int least_fill_run;
    // A stretch's rate of codes decides whether matches are long only from this many bytes.
    int least_match_sample;
    // Key 0 is kept out of the table while it can still be lost: the loop answers it itself.
    bool key0_kept_out;
    // Short frozen rounds have a branch-free single chain (parse_steady).
    bool steady_chain;
    // The one-string-at-a-time loop follows matches in a function of its own
    // (follow_matches_apart).
    bool matches_apart;
};
