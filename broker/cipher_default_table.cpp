// The shipped cipher table; broker/cipher_table.txt holds the same rows for the server side.
// Generated once; edit both files together.

#include "broker/cipher.h"

namespace kestrine {

// Gives the built-in substitution rows that the cipher falls back on when no table file is set.
// The rows are views of string literals in static storage, so the returned reference and the views
// stay valid until the process ends. Nothing is checked here: TCipherTable checks length, range
// and repeats when Default() first builds its table, so a bad row raises EGeneralError at run time
// and does not stop the build.
const std::array<std::string_view, kCipherRows>& DefaultCipherRows() {
    // Neighbouring literals join into one row, so a comma, not a line end, closes a row. An
    // escaped backslash or quote counts as one of the 94 characters. A lost comma merges two rows
    // and leaves the last one empty, which the length check refuses; a twenty-first row does not
    // compile.
    static constexpr std::array<std::string_view, kCipherRows> rows = {
        "`7qQ/HoE:T1U@,.>I<MR "
        "v4(068]nY{\\b2*'iVylJrg)S}Na\"CXKB[Zs_~O$hj|A?kzf#mx&G5F+t-%;e=L3W!cpw9DudP",
        "UG/<PbR~2D=)I "
        "u&?YNv.jtx9cwo*>-%\"W@EKZMn6!'`]B8qa}Fsd(i:C[ylJ\\1$;O+fH0{ST4z7Amh_,rQ5XeV|#3pkLg",
        "@tH.XzK9;{I<WkY]e*5lO)Lm&Ca\"~T(U,3p=_1+0ByxAgbM>`G6EDvQ'%\\PihF8R#/?cdw$4[sN-|!nqZ7 "
        "o}u2:VSfjJr",
        "}r:6nxKt.W<eG)qT_{kF/5b0(!~IAs|2Sy,*MZVu\\'dP3CYp7J>;lDOR8%L9$-EmN1`U?@HhX+wQ "
        "ij#c[aB4&f=]ogz\"v",
        "!&%EfU)bA[S<p3sx`Yo]d1y|+v;W*lTQF8@O}G\"gjm4'\\~/(qu6cHiJIzCh.R,aVPNLt:Zk "
        "?70MB>9_er=nX2w5D$-{#K",
        " E|YV;X7W@3Q?p+Z\\Byj:DiS2u{>4]LC#HNk'~U/"
        "Jlvc8soxf5hR1FK<=a}ngq-0[e(OI$z,GM`*b%.&_wrd6AP9)\"tTm!",
        ".;[+ "
        "a0S}k)m:C|Y?`LDN3GRI{9$l(*J>utU8<vxj&VPcweEM6A\"o#%]BQOb_-iz/"
        "@WH51n\\df7prZ4,yX!qKs~T2hF'=g",
        "r "
        "':WfmEyL&i4H0w1[D;M9*P}Ik,O?X]b85$~dq3)%\"V_uUSxG\\eh@#NF+`Tg{Z|K7p6!Qo=BJaAY-s>v<./"
        "R(2cljCnzt",
        "{(G!]?C)cxUykbO+9VQ4&_>\\<J}|s@;S/rgne=NAt[alwT27LE1zh8%BpZKP`DmFfM~6#3dI:-$5q "
        "v,*WX'\"0YHoj.iuR",
        "2qjcH$u0#~<_>(|e-t?%86fhX{PzrminvaSJUGVR7w3N`y/oBM]k=T@4C&1:KAO'!YdIx9p}*;\\.+\"Ws5 "
        "bLZQFDlg,[E)",
        "{%H,R=]v7wEZ-2<BS~pjThDz$!yVMY8d\"KOn_#.s}g:G "
        "F?koL`[i05J>N@f4tm1\\A3P+*Q&WUlc|CuX96;xb(qre)I'/a",
        "4DnT=mb5&Hw/`yO-@]o70\"B.KJ,Zd21p6'{U "
        "#Q*f%jC>i}I[uG8MAs~qF;$kecELv!_h<xatX\\9:WR+(zVS3|)PlN?grY",
        "}.aNFnh6:rqufk~y<][1,vwPc(9-=IV+\"X\\d8LoK`JszDt!e3?| "
        "Z5%xjQ$)Oplg*MbS>R'&74_0BW@{HEACTi/;YmU2#G",
        "m)t21F$QMY9whTg=8N5-Eyq,l0(6bXi>\"sB;cuPRoO'n+U%7zZKx<#Ir~[.W\\/@pjVLa{C* "
        "v!]}_HGd3:&keJ`4fS|A?D",
        "ig~tzRA+Z4l\"1\\(VI#Q!f]bOo-Ywjex=5B{U|v2rX}y?T>Mk0*.dH6DLGsn`7[Ja3P9)';:_C$m8@%qSpN&W,E< "
        "h/FKcu",
        "k_*o8<mixF\"[rwu=:QL9ENG]Sa+{W6Pl#Tj?`VyU'\\Z2b,M1f&s.zIHX "
        "34BAn5}~C/)gDO-(Kv!c;Y07Redt%q$hp>J@|",
        "*%9C5{k0N8lbA:Yaf>Fp<?6/c& "
        "2~vhBo#IW;13DXj='(KznqS-$wGE\"L\\+[Pre)t]m|!yd4,}guiZ@_OH`UMVTJQ7R.sx",
        "R'yjh-!e`02Q@Tm\\o/wgC<.3kHDKI|\"EO "
        "l}$i]Z(N6p+V17W9*fGUBrXs;8{qJxF>[4zu&Lvcn),P5Y_bt#M%S=Aa~d?:",
        "i2'%N!APw$nzSjs\"bk/d(.Z>`t{3e\\M4qxy0=lacrCV?u8#h<X7[p|Hv:)1WJ,DBR5-&+EQ@IY*L_ "
        "gmfT~}6KOoU9]F;G",
        "qTaG*6j1P|R8 "
        "{)`<A!$wI5n>M[s-%QSd,0U;4(h3#ez?LkYt&m]}/O+vcFiWlor9K.JE=_H7\\~guDN2xCVXBy\"f'bp:@Z",
    };
    return rows;
}

}  // namespace kestrine
