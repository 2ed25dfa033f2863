Metapopulation input file (6.0) map=ÿ
Bufflehead at Fen Ford: a one-site model
Hand-written test model laid out like a version 6.0 file:
settings, one site without habitat files, then the results.



1000
12
TRUE
1
1
1
0
0
Local
Scramble
0.000000
0.000000
FALSE
0
1
1
0
1
0
count in total
1.000000
0.000000
1 (F, S, N)
BFF,102.5,47.25,800,EX,1.05,1200,0,0,,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,TRUE,1,1,1,0,1,0,0,0,0,0,1,0
Migration
FALSE
,0.000000,0.000000,0.000000,0.000000
0
Correlation
FALSE
,0.000000,0.000000,0.000000
0
1 type(s) of stage matrix
default
1.000000
1.000000
0
0.450000
0.250000
1 type(s) of st.dev. matrix
default
0.050000
Constraints Matrix
0.000000
1.000000
1.000000
1.000000
1.000000
Stage 1
1.000000
TRUE
0
Simulation results
12
Pop. ALL
 800 0 800 800
 812.4 20.1 760 861
 820.9 35.2 731 905
 830.2 48.8 702 941
 826 60.3 671 973
 841.7 70.9 660 1010
 850.3 80.4 641 1042
 846.8 88.1 612 1066
 859.5 95.6 600 1094
 866.2 101.7 588 1121
 871.9 108 570 1140
 880.4 113.5 561 1163
Pop. 1
 800 0 800 800
 812.4 20.1 760 861
 820.9 35.2 731 905
 830.2 48.8 702 941
 826 60.3 671 973
 841.7 70.9 660 1010
 850.3 80.4 641 1042
 846.8 88.1 612 1066
 859.5 95.6 600 1094
 866.2 101.7 588 1121
 871.9 108 570 1140
 880.4 113.5 561 1163
Occupancy
12
