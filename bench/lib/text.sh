# Sourced by the end-to-end benchmarks, so that they decrypt the same text.
# make_text MIB: prints MIB MiB of pseudo-random words from a fixed seed, in lines of about 70
# characters, with a number now and then: compresses like prose, about 3:1.
make_text() {
  awk -v bytes=$(($1 * 1024 * 1024)) 'BEGIN {
    srand(20240917)
    n = split("the of and to in a is that for it as was with be by on not he this are or his from at which but have an they you were her she there been one all we their has would when if so no will more other its what into out only some time them could these two may first then do any like my now over such our man me even most made after also did many before must through back years where much your way well down should because each just those people how too little state good very make world still own see men work long get here between both life being under never day same another know while last might us great old year off come since against go came right used take three", w, " ")
    total = 0; line = ""
    while (total < bytes) {
      word = w[int(rand() * n) + 1]
      if (rand() < 0.02) word = int(rand() * 100000)
      line = line word
      if (length(line) > 70) {
        if (total + length(line) + 1 >= bytes) { printf "%s", substr(line "\n", 1, bytes - total); exit }
        print line; total += length(line) + 1; line = ""
      } else line = line " "
    }
  }'
}
