#!/usr/bin/env bash
# bench/compare_encoders.sh: making GIFs, ours against ffmpeg (palettegen + paletteuse), ImageMagick
# (-layers optimize) and gifsicle (-O3 --colors 256 over ImageMagick's
# frames), on the same frames at 100 ms a frame, looping: synthetic video
# from ffmpeg's sources, the composed frames of real animations from the
# shared corpus (KELMORA_CORPUS_DIR, default ../shared/gif-corpus) and a
# screen-recording-like sequence drawn here. For each: size, PSNR of every
# shown frame against its source (mean and minimum, by ffmpeg's psnr filter
# at 10 frames a second), time, and size ours / theirs, then the target line:
# ours against the smallest contender, and whether our mean PSNR is at least
# every contender's. FRAMES (default 100) sets the number of frames of the
# generated sets; SETS (default all) names the sets to run, for a quick look
# ("testsrc2 mandelbrot life screen moon_impact gifplayer-muybridge").
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
# The contenders are for this benchmark only (not CI's).
"$root/scripts/setup" "$root/scripts/packages/bench/encode.txt" >/dev/null
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELMORA_BENCH=ON -DKELMORA_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target kelmora-gif >/dev/null
ours="$build/tools/kelmora-gif"
frames="${FRAMES:-100}"
work="$build/bench-encode"
rm -rf "$work"
mkdir -p "$work"

# Seconds a command takes.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{printf "%.2f", $2 - $1}'
}

# "mean min" PSNR of gif's frames, shown at 10 a second, against dir's PNGs.
psnr() {
    local gif="$1" dir="$2"
    ffmpeg -hide_banner -nostats -i "$gif" -framerate 10 -i "$dir/f%04d.png" -lavfi \
        "[0:v]fps=10,format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr=stats_file=$work/psnr.log" -f null - \
        >/dev/null 2>&1 || { echo "? ?"; return; }
    awk '{for (i = 1; i <= NF; ++i) if ($i ~ /^psnr_avg:/) {v = substr($i, 10); if (v == "inf") v = 99; s += v; n++; if (min == "" || v + 0 < min) min = v + 0}}
         END {if (n) printf "%.1f %.1f", s / n, min; else print "? ?"}' "$work/psnr.log"
}

row() { printf '%-22s %-12s %10s %7s %7s %7s %s\n' "$@"; }

wanted() { [ -z "${SETS:-}" ] || [[ " $SETS " == *" $1 "* ]]; }

run_set() {
    local name="$1" dir="$2"
    local n
    n=$(ls "$dir" | wc -l)
    echo
    echo "== $name ($n frames, $(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$dir/f0001.png" | tr , x))"
    row set tool bytes "PSNR" "min" "s" "ours/theirs"
    local out="$work/$name"
    mkdir -p "$out"
    local t_ours t_ourfs t_ff t_im t_gs
    t_ours=$(seconds "$ours" encode -o "$out/ours.gif" --delay 100 --loop 0 "$dir"/f*.png)
    t_ourfs=$(seconds "$ours" encode -o "$out/ours-fs.gif" --delay 100 --loop 0 --dither floyd-steinberg "$dir"/f*.png)
    t_ff=$(seconds ffmpeg -y -framerate 10 -i "$dir/f%04d.png" -vf "split[a][b];[a]palettegen[p];[b][p]paletteuse" \
        -loop 0 "$out/ffmpeg.gif")
    t_im=$(seconds convert -delay 10 -loop 0 "$dir"/f*.png -layers optimize "$out/imagemagick.gif")
    convert -delay 10 -loop 0 "$dir"/f*.png "$out/frames.gif"
    t_gs=$(seconds gifsicle -O3 --colors 256 "$out/frames.gif" -o "$out/gifsicle.gif")
    local ob oq smallest="" smallest_tool="" best_q=0
    ob=$(stat -c %s "$out/ours.gif")
    for tool in ours ours-fs ffmpeg imagemagick gifsicle; do
        local t b q ratio
        case $tool in
            ours) t=$t_ours ;; ours-fs) t=$t_ourfs ;; ffmpeg) t=$t_ff ;; imagemagick) t=$t_im ;; gifsicle) t=$t_gs ;;
        esac
        b=$(stat -c %s "$out/$tool.gif")
        q=$(psnr "$out/$tool.gif" "$dir")
        ratio=$(awk -v a="$ob" -v b="$b" 'BEGIN {printf "%.2f", a / b}')
        # shellcheck disable=SC2086
        row "$name" "$tool" "$b" $q "$t" "$ratio"
        case $tool in
            ours) oq=${q%% *} ;;
            ours-fs) ;;
            *)
                if [ -z "$smallest" ] || [ "$b" -lt "$smallest" ]; then smallest=$b smallest_tool=$tool; fi
                best_q=$(awk -v a="$best_q" -v b="${q%% *}" 'BEGIN {print (b + 0 > a + 0) ? b : a}')
                ;;
        esac
    done
    awk -v n="$name" -v o="$ob" -v s="$smallest" -v t="$smallest_tool" -v q="$oq" -v bq="$best_q" 'BEGIN {
        printf "%-22s target: ours/smallest (%s) %.2f (at most 0.90), PSNR %s against the contenders'"'"' best %s: %s\n",
            n, t, o / s, q, bq, (q + 0 >= bq + 0) ? "not lower" : "lower"}'
}

# (a) synthetic video.
for src in testsrc2 mandelbrot life; do
    wanted "$src" || continue
    dir="$work/in-$src"
    mkdir -p "$dir"
    case $src in
        life) lavfi="life=size=640x360:rate=10:mold=10:ratio=0.1:death_color=#202020:life_color=#40c0ff" ;;
        *) lavfi="$src=size=640x360:rate=10" ;;
    esac
    ffmpeg -v error -f lavfi -i "$lavfi" -frames:v "$frames" "$dir/f%04d.png"
    run_set "$src" "$dir"
done

# (c) a screen recording: a still window, a moving cursor, text scrolling in a pane.
dir="$work/in-screen"
if wanted screen; then
    mkdir -p "$dir"
    ffmpeg -v error -f lavfi -i "color=c=0xf4f4f4:s=640x360:r=10" -f lavfi -i "testsrc=size=300x1200:rate=10" -filter_complex \
        "[1:v]format=gray,format=rgb24,crop=300:240:0:mod(t*40\,960)[pane];[0:v]format=rgb24,drawbox=x=0:y=0:w=640:h=28:c=0x3050a0:t=fill,drawbox=x=10:y=40:w=180:h=300:c=0xdddddd:t=fill[ui];[ui][pane]overlay=x=220:y=60,drawbox=x=mod(t*60\,600):y=100+20*sin(t):w=10:h=14:c=black:t=fill[out]" \
        -map "[out]" -frames:v "$frames" "$dir/f%04d.png"
    run_set screen "$dir"
fi

# (b) real animations, their composed frames.
corpus="${KELMORA_CORPUS_DIR:-$root/../shared/gif-corpus}"
if [ -d "$corpus" ]; then
    for gif in image-gif/tests/samples/moon_impact.gif image-gif/tests/samples/gifplayer-muybridge.gif; do
        [ -f "$corpus/$gif" ] || continue
        name=$(basename "$gif" .gif)
        wanted "$name" || continue
        dir="$work/in-$name"
        mkdir -p "$dir"
        ffmpeg -v error -i "$corpus/$gif" -vsync passthrough "$dir/f%04d.png"
        run_set "$name" "$dir"
    done
else
    echo "== no corpus at $corpus: generated sets only"
fi
