#!/bin/sh
# Makes the example's sounds (run from this folder; needs sox with Ogg Vorbis support):
# a short bell as WAV and a calm two-note drone as Ogg Vorbis, made from numbers.
set -e
sox -n -r 44100 -c 1 -b 16 sounds/chime.wav synth 0.6 sine 880 fade q 0.005 0.6 0.5 vol 0.5
sox -n -r 44100 -c 2 sounds/music.ogg synth 4 sine 220 sine 330 tremolo 3 40 vol 0.4
