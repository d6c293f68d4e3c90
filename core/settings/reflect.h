/*
 * Answers questions about a structure's members from its declaration alone. Everything starts from
 * field_count, which selects the branch of apply_fields that binds all members at once and hands
 * them to a callable. Different callables give the different answers: list_types yields the types,
 * from which sizes, offsets and the packing check follow, and pick_address yields the address from
 * which a name is read. With clang the names come from a dump at run time instead, so the name
 * functions exist in two forms. The for_each functions at the end are the loops built on top of
 * this.
 */
#pragma once
// Compile-time reflection of plain aggregates: member count, member types,
// member names and (for packed aggregates) member offsets, in declaration
// order. Settings layouts are nothing but structure declarations; the
// serializers walk them through this header.
//
//   struct point { le<std::uint16_t> x; bool shown; };
//   reflect::field_count<point>          == 2
//   reflect::field_type<point, 1>        is bool
//   reflect::field_name<point, 0>()      == "x"
//   reflect::field_offset<point, 1>      == 2
//
// How it works:
// - The member count is the largest n for which `T{a0, ..., an-1}` compiles,
//   where each ai converts to anything (aggregate initialisation accepts fewer
//   initialisers than members, never more). Members that are C arrays defeat
//   this (brace elision); wrap arrays in a class (packed_array, reserved).
// - Members are reached with structured bindings of that count, all of them
//   in one walk wherever possible (member types, sizes, for_each_member):
//   a walk per member costs the square of the member count to compile.
// - Names are read from the pretty function name of a function template
//   instantiated on a pointer to the member of a never-defined object.
//   Compilers without pointers to subobjects as template arguments (clang up
//   to 17) get the names once at run time from __builtin_dump_struct instead.
// - Offsets are running sums of the member sizes. They are true offsets only
//   for packed aggregates (every member of alignment 1, no padding): see
//   is_packed, which the serializers assert.
// - Reflected types must have linkage: no local classes.

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__clang__)
#include <cstdarg>
#include <string>
#include <vector>
#endif

namespace qor::core::reflect {

// Largest member count handled; the biggest settings structure has 87.
inline constexpr std::size_t max_fields = 160;

namespace detail {

// A placeholder initialiser: the compiler deduces U from whichever member it is meant to
// initialise, so one type fits them all. The operator needs no body because no conversion is ever
// carried out.
struct any_init {
    template <class U> constexpr operator U() const noexcept; // only ever used unevaluated
};

// Ignores its index and exists only so that a pack of indices can be expanded into as many
// placeholders.
template <std::size_t> using any_init_t = any_init;

// For the indices 0, 1, 2 this asks whether T{any_init{}, any_init{}, any_init{}} compiles. The
// requires expression turns a failure into false instead of an error, so true means that T has at
// least that many members.
template <class T, std::size_t... I> constexpr bool initialisable_with(std::index_sequence<I...>) {
    return requires {
        T{any_init_t<I>{}...};
    };
}

// A binary search that keeps two facts: T accepts Lo initialisers, and the answer is not above Hi.
// For a structure of two members it tries 81, 40, 20, 10, 5, 2 and 3 and ends with Lo = Hi = 2. A
// range of 0 to 161 takes at most eight steps.
template <class T, std::size_t Lo, std::size_t Hi> constexpr std::size_t count_search() {
    if constexpr (Lo == Hi) {
        return Lo;
    } else {
        // Rounds up so that the range shrinks on success too. With Lo = 0 and Hi = 1, rounding
        // down would test 0, succeed and ask for the same range again without end.
        constexpr std::size_t mid = (Lo + Hi + 1) / 2;
        // if constexpr leaves the half that was not chosen uninstantiated, so only the path of the
        // search is compiled.
        if constexpr (initialisable_with<T>(std::make_index_sequence<mid>{}))
            return count_search<T, mid, Hi>();
        else
            return count_search<T, Lo, mid - 1>();
    }
}

// An aggregate without members gives 0, which apply_fields handles as a case of its own.
template <class T> constexpr std::size_t count_fields() {
    static_assert(std::is_aggregate_v<T>, "reflection needs an aggregate");
    // Searches one past the limit on purpose: a structure that is too large comes out as 161 and
    // trips the assertion below, where a search up to 160 would quietly report 160.
    constexpr std::size_t n = count_search<T, 0, max_fields + 1>();
    static_assert(n <= max_fields, "too many members for reflect.h; raise max_fields");
    return n;
}

// clang-format off
#define QOR_REFLECT_F1 f0
// Each list is the one before plus one more name, so QOR_REFLECT_F3 expands to f0, f1, f2. List n
// therefore holds n names, numbered from 0 to n - 1.
#define QOR_REFLECT_F2 QOR_REFLECT_F1, f1
#define QOR_REFLECT_F3 QOR_REFLECT_F2, f2
#define QOR_REFLECT_F4 QOR_REFLECT_F3, f3
#define QOR_REFLECT_F5 QOR_REFLECT_F4, f4
#define QOR_REFLECT_F6 QOR_REFLECT_F5, f5
#define QOR_REFLECT_F7 QOR_REFLECT_F6, f6
#define QOR_REFLECT_F8 QOR_REFLECT_F7, f7
#define QOR_REFLECT_F9 QOR_REFLECT_F8, f8
#define QOR_REFLECT_F10 QOR_REFLECT_F9, f9
#define QOR_REFLECT_F11 QOR_REFLECT_F10, f10
#define QOR_REFLECT_F12 QOR_REFLECT_F11, f11
#define QOR_REFLECT_F13 QOR_REFLECT_F12, f12
#define QOR_REFLECT_F14 QOR_REFLECT_F13, f13
#define QOR_REFLECT_F15 QOR_REFLECT_F14, f14
#define QOR_REFLECT_F16 QOR_REFLECT_F15, f15
#define QOR_REFLECT_F17 QOR_REFLECT_F16, f16
#define QOR_REFLECT_F18 QOR_REFLECT_F17, f17
#define QOR_REFLECT_F19 QOR_REFLECT_F18, f18
#define QOR_REFLECT_F20 QOR_REFLECT_F19, f19
#define QOR_REFLECT_F21 QOR_REFLECT_F20, f20
#define QOR_REFLECT_F22 QOR_REFLECT_F21, f21
#define QOR_REFLECT_F23 QOR_REFLECT_F22, f22
#define QOR_REFLECT_F24 QOR_REFLECT_F23, f23
#define QOR_REFLECT_F25 QOR_REFLECT_F24, f24
#define QOR_REFLECT_F26 QOR_REFLECT_F25, f25
#define QOR_REFLECT_F27 QOR_REFLECT_F26, f26
#define QOR_REFLECT_F28 QOR_REFLECT_F27, f27
#define QOR_REFLECT_F29 QOR_REFLECT_F28, f28
#define QOR_REFLECT_F30 QOR_REFLECT_F29, f29
#define QOR_REFLECT_F31 QOR_REFLECT_F30, f30
#define QOR_REFLECT_F32 QOR_REFLECT_F31, f31
#define QOR_REFLECT_F33 QOR_REFLECT_F32, f32
#define QOR_REFLECT_F34 QOR_REFLECT_F33, f33
#define QOR_REFLECT_F35 QOR_REFLECT_F34, f34
#define QOR_REFLECT_F36 QOR_REFLECT_F35, f35
#define QOR_REFLECT_F37 QOR_REFLECT_F36, f36
#define QOR_REFLECT_F38 QOR_REFLECT_F37, f37
#define QOR_REFLECT_F39 QOR_REFLECT_F38, f38
#define QOR_REFLECT_F40 QOR_REFLECT_F39, f39
#define QOR_REFLECT_F41 QOR_REFLECT_F40, f40
#define QOR_REFLECT_F42 QOR_REFLECT_F41, f41
#define QOR_REFLECT_F43 QOR_REFLECT_F42, f42
#define QOR_REFLECT_F44 QOR_REFLECT_F43, f43
#define QOR_REFLECT_F45 QOR_REFLECT_F44, f44
#define QOR_REFLECT_F46 QOR_REFLECT_F45, f45
#define QOR_REFLECT_F47 QOR_REFLECT_F46, f46
#define QOR_REFLECT_F48 QOR_REFLECT_F47, f47
#define QOR_REFLECT_F49 QOR_REFLECT_F48, f48
#define QOR_REFLECT_F50 QOR_REFLECT_F49, f49
#define QOR_REFLECT_F51 QOR_REFLECT_F50, f50
#define QOR_REFLECT_F52 QOR_REFLECT_F51, f51
#define QOR_REFLECT_F53 QOR_REFLECT_F52, f52
#define QOR_REFLECT_F54 QOR_REFLECT_F53, f53
#define QOR_REFLECT_F55 QOR_REFLECT_F54, f54
#define QOR_REFLECT_F56 QOR_REFLECT_F55, f55
#define QOR_REFLECT_F57 QOR_REFLECT_F56, f56
#define QOR_REFLECT_F58 QOR_REFLECT_F57, f57
#define QOR_REFLECT_F59 QOR_REFLECT_F58, f58
#define QOR_REFLECT_F60 QOR_REFLECT_F59, f59
#define QOR_REFLECT_F61 QOR_REFLECT_F60, f60
#define QOR_REFLECT_F62 QOR_REFLECT_F61, f61
#define QOR_REFLECT_F63 QOR_REFLECT_F62, f62
#define QOR_REFLECT_F64 QOR_REFLECT_F63, f63
#define QOR_REFLECT_F65 QOR_REFLECT_F64, f64
#define QOR_REFLECT_F66 QOR_REFLECT_F65, f65
#define QOR_REFLECT_F67 QOR_REFLECT_F66, f66
#define QOR_REFLECT_F68 QOR_REFLECT_F67, f67
#define QOR_REFLECT_F69 QOR_REFLECT_F68, f68
#define QOR_REFLECT_F70 QOR_REFLECT_F69, f69
#define QOR_REFLECT_F71 QOR_REFLECT_F70, f70
#define QOR_REFLECT_F72 QOR_REFLECT_F71, f71
#define QOR_REFLECT_F73 QOR_REFLECT_F72, f72
#define QOR_REFLECT_F74 QOR_REFLECT_F73, f73
#define QOR_REFLECT_F75 QOR_REFLECT_F74, f74
#define QOR_REFLECT_F76 QOR_REFLECT_F75, f75
#define QOR_REFLECT_F77 QOR_REFLECT_F76, f76
#define QOR_REFLECT_F78 QOR_REFLECT_F77, f77
#define QOR_REFLECT_F79 QOR_REFLECT_F78, f78
#define QOR_REFLECT_F80 QOR_REFLECT_F79, f79
#define QOR_REFLECT_F81 QOR_REFLECT_F80, f80
#define QOR_REFLECT_F82 QOR_REFLECT_F81, f81
#define QOR_REFLECT_F83 QOR_REFLECT_F82, f82
#define QOR_REFLECT_F84 QOR_REFLECT_F83, f83
#define QOR_REFLECT_F85 QOR_REFLECT_F84, f84
#define QOR_REFLECT_F86 QOR_REFLECT_F85, f85
#define QOR_REFLECT_F87 QOR_REFLECT_F86, f86
#define QOR_REFLECT_F88 QOR_REFLECT_F87, f87
#define QOR_REFLECT_F89 QOR_REFLECT_F88, f88
#define QOR_REFLECT_F90 QOR_REFLECT_F89, f89
#define QOR_REFLECT_F91 QOR_REFLECT_F90, f90
#define QOR_REFLECT_F92 QOR_REFLECT_F91, f91
#define QOR_REFLECT_F93 QOR_REFLECT_F92, f92
#define QOR_REFLECT_F94 QOR_REFLECT_F93, f93
#define QOR_REFLECT_F95 QOR_REFLECT_F94, f94
#define QOR_REFLECT_F96 QOR_REFLECT_F95, f95
#define QOR_REFLECT_F97 QOR_REFLECT_F96, f96
#define QOR_REFLECT_F98 QOR_REFLECT_F97, f97
#define QOR_REFLECT_F99 QOR_REFLECT_F98, f98
#define QOR_REFLECT_F100 QOR_REFLECT_F99, f99
#define QOR_REFLECT_F101 QOR_REFLECT_F100, f100
#define QOR_REFLECT_F102 QOR_REFLECT_F101, f101
#define QOR_REFLECT_F103 QOR_REFLECT_F102, f102
#define QOR_REFLECT_F104 QOR_REFLECT_F103, f103
#define QOR_REFLECT_F105 QOR_REFLECT_F104, f104
#define QOR_REFLECT_F106 QOR_REFLECT_F105, f105
#define QOR_REFLECT_F107 QOR_REFLECT_F106, f106
#define QOR_REFLECT_F108 QOR_REFLECT_F107, f107
#define QOR_REFLECT_F109 QOR_REFLECT_F108, f108
#define QOR_REFLECT_F110 QOR_REFLECT_F109, f109
#define QOR_REFLECT_F111 QOR_REFLECT_F110, f110
#define QOR_REFLECT_F112 QOR_REFLECT_F111, f111
#define QOR_REFLECT_F113 QOR_REFLECT_F112, f112
#define QOR_REFLECT_F114 QOR_REFLECT_F113, f113
#define QOR_REFLECT_F115 QOR_REFLECT_F114, f114
#define QOR_REFLECT_F116 QOR_REFLECT_F115, f115
#define QOR_REFLECT_F117 QOR_REFLECT_F116, f116
#define QOR_REFLECT_F118 QOR_REFLECT_F117, f117
#define QOR_REFLECT_F119 QOR_REFLECT_F118, f118
#define QOR_REFLECT_F120 QOR_REFLECT_F119, f119
#define QOR_REFLECT_F121 QOR_REFLECT_F120, f120
#define QOR_REFLECT_F122 QOR_REFLECT_F121, f121
#define QOR_REFLECT_F123 QOR_REFLECT_F122, f122
#define QOR_REFLECT_F124 QOR_REFLECT_F123, f123
#define QOR_REFLECT_F125 QOR_REFLECT_F124, f124
#define QOR_REFLECT_F126 QOR_REFLECT_F125, f125
#define QOR_REFLECT_F127 QOR_REFLECT_F126, f126
#define QOR_REFLECT_F128 QOR_REFLECT_F127, f127
#define QOR_REFLECT_F129 QOR_REFLECT_F128, f128
#define QOR_REFLECT_F130 QOR_REFLECT_F129, f129
#define QOR_REFLECT_F131 QOR_REFLECT_F130, f130
#define QOR_REFLECT_F132 QOR_REFLECT_F131, f131
#define QOR_REFLECT_F133 QOR_REFLECT_F132, f132
#define QOR_REFLECT_F134 QOR_REFLECT_F133, f133
#define QOR_REFLECT_F135 QOR_REFLECT_F134, f134
#define QOR_REFLECT_F136 QOR_REFLECT_F135, f135
#define QOR_REFLECT_F137 QOR_REFLECT_F136, f136
#define QOR_REFLECT_F138 QOR_REFLECT_F137, f137
#define QOR_REFLECT_F139 QOR_REFLECT_F138, f138
#define QOR_REFLECT_F140 QOR_REFLECT_F139, f139
#define QOR_REFLECT_F141 QOR_REFLECT_F140, f140
#define QOR_REFLECT_F142 QOR_REFLECT_F141, f141
#define QOR_REFLECT_F143 QOR_REFLECT_F142, f142
#define QOR_REFLECT_F144 QOR_REFLECT_F143, f143
#define QOR_REFLECT_F145 QOR_REFLECT_F144, f144
#define QOR_REFLECT_F146 QOR_REFLECT_F145, f145
#define QOR_REFLECT_F147 QOR_REFLECT_F146, f146
#define QOR_REFLECT_F148 QOR_REFLECT_F147, f147
#define QOR_REFLECT_F149 QOR_REFLECT_F148, f148
#define QOR_REFLECT_F150 QOR_REFLECT_F149, f149
#define QOR_REFLECT_F151 QOR_REFLECT_F150, f150
#define QOR_REFLECT_F152 QOR_REFLECT_F151, f151
#define QOR_REFLECT_F153 QOR_REFLECT_F152, f152
#define QOR_REFLECT_F154 QOR_REFLECT_F153, f153
#define QOR_REFLECT_F155 QOR_REFLECT_F154, f154
#define QOR_REFLECT_F156 QOR_REFLECT_F155, f155
#define QOR_REFLECT_F157 QOR_REFLECT_F156, f156
#define QOR_REFLECT_F158 QOR_REFLECT_F157, f157
#define QOR_REFLECT_F159 QOR_REFLECT_F158, f158
// The last list has to reach max_fields. Raising that constant also takes new lists here, matching
// QOR_REFLECT_CASE entries in apply_fields and matching #undef lines.
#define QOR_REFLECT_F160 QOR_REFLECT_F159, f159

// A structured binding needs its names written out, and exactly as many as there are members,
// hence one branch per count. Binding by auto& makes each name refer to the member itself and not
// to a copy, which pick_address and for_each_member depend on when they take addresses. The
// leading else continues the chain opened in apply_fields.
#define QOR_REFLECT_CASE(n)                                                    \
    else if constexpr (N == n) {                                               \
        auto& [QOR_REFLECT_F##n] = obj;                                        \
        return fn(QOR_REFLECT_F##n);                                           \
    }

// Calls fn with every member of obj, in declaration order.
template <std::size_t N, class T, class F>
constexpr decltype(auto) apply_fields(T& obj, F&& fn) {
    // Stands apart from the macro because a structured binding cannot have an empty list of names.
    if constexpr (N == 0) {
        return fn();
    }
    // Only the branch whose number equals N is instantiated. The others would not compile for this
    // T, as their number of names does not match its members.
    QOR_REFLECT_CASE(1) QOR_REFLECT_CASE(2) QOR_REFLECT_CASE(3) QOR_REFLECT_CASE(4)
    QOR_REFLECT_CASE(5) QOR_REFLECT_CASE(6) QOR_REFLECT_CASE(7) QOR_REFLECT_CASE(8)
    QOR_REFLECT_CASE(9) QOR_REFLECT_CASE(10) QOR_REFLECT_CASE(11) QOR_REFLECT_CASE(12)
    QOR_REFLECT_CASE(13) QOR_REFLECT_CASE(14) QOR_REFLECT_CASE(15) QOR_REFLECT_CASE(16)
    QOR_REFLECT_CASE(17) QOR_REFLECT_CASE(18) QOR_REFLECT_CASE(19) QOR_REFLECT_CASE(20)
    QOR_REFLECT_CASE(21) QOR_REFLECT_CASE(22) QOR_REFLECT_CASE(23) QOR_REFLECT_CASE(24)
    QOR_REFLECT_CASE(25) QOR_REFLECT_CASE(26) QOR_REFLECT_CASE(27) QOR_REFLECT_CASE(28)
    QOR_REFLECT_CASE(29) QOR_REFLECT_CASE(30) QOR_REFLECT_CASE(31) QOR_REFLECT_CASE(32)
    QOR_REFLECT_CASE(33) QOR_REFLECT_CASE(34) QOR_REFLECT_CASE(35) QOR_REFLECT_CASE(36)
    QOR_REFLECT_CASE(37) QOR_REFLECT_CASE(38) QOR_REFLECT_CASE(39) QOR_REFLECT_CASE(40)
    QOR_REFLECT_CASE(41) QOR_REFLECT_CASE(42) QOR_REFLECT_CASE(43) QOR_REFLECT_CASE(44)
    QOR_REFLECT_CASE(45) QOR_REFLECT_CASE(46) QOR_REFLECT_CASE(47) QOR_REFLECT_CASE(48)
    QOR_REFLECT_CASE(49) QOR_REFLECT_CASE(50) QOR_REFLECT_CASE(51) QOR_REFLECT_CASE(52)
    QOR_REFLECT_CASE(53) QOR_REFLECT_CASE(54) QOR_REFLECT_CASE(55) QOR_REFLECT_CASE(56)
    QOR_REFLECT_CASE(57) QOR_REFLECT_CASE(58) QOR_REFLECT_CASE(59) QOR_REFLECT_CASE(60)
    QOR_REFLECT_CASE(61) QOR_REFLECT_CASE(62) QOR_REFLECT_CASE(63) QOR_REFLECT_CASE(64)
    QOR_REFLECT_CASE(65) QOR_REFLECT_CASE(66) QOR_REFLECT_CASE(67) QOR_REFLECT_CASE(68)
    QOR_REFLECT_CASE(69) QOR_REFLECT_CASE(70) QOR_REFLECT_CASE(71) QOR_REFLECT_CASE(72)
    QOR_REFLECT_CASE(73) QOR_REFLECT_CASE(74) QOR_REFLECT_CASE(75) QOR_REFLECT_CASE(76)
    QOR_REFLECT_CASE(77) QOR_REFLECT_CASE(78) QOR_REFLECT_CASE(79) QOR_REFLECT_CASE(80)
    QOR_REFLECT_CASE(81) QOR_REFLECT_CASE(82) QOR_REFLECT_CASE(83) QOR_REFLECT_CASE(84)
    QOR_REFLECT_CASE(85) QOR_REFLECT_CASE(86) QOR_REFLECT_CASE(87) QOR_REFLECT_CASE(88)
    QOR_REFLECT_CASE(89) QOR_REFLECT_CASE(90) QOR_REFLECT_CASE(91) QOR_REFLECT_CASE(92)
    QOR_REFLECT_CASE(93) QOR_REFLECT_CASE(94) QOR_REFLECT_CASE(95) QOR_REFLECT_CASE(96)
    QOR_REFLECT_CASE(97) QOR_REFLECT_CASE(98) QOR_REFLECT_CASE(99) QOR_REFLECT_CASE(100)
    QOR_REFLECT_CASE(101) QOR_REFLECT_CASE(102) QOR_REFLECT_CASE(103) QOR_REFLECT_CASE(104)
    QOR_REFLECT_CASE(105) QOR_REFLECT_CASE(106) QOR_REFLECT_CASE(107) QOR_REFLECT_CASE(108)
    QOR_REFLECT_CASE(109) QOR_REFLECT_CASE(110) QOR_REFLECT_CASE(111) QOR_REFLECT_CASE(112)
    QOR_REFLECT_CASE(113) QOR_REFLECT_CASE(114) QOR_REFLECT_CASE(115) QOR_REFLECT_CASE(116)
    QOR_REFLECT_CASE(117) QOR_REFLECT_CASE(118) QOR_REFLECT_CASE(119) QOR_REFLECT_CASE(120)
    QOR_REFLECT_CASE(121) QOR_REFLECT_CASE(122) QOR_REFLECT_CASE(123) QOR_REFLECT_CASE(124)
    QOR_REFLECT_CASE(125) QOR_REFLECT_CASE(126) QOR_REFLECT_CASE(127) QOR_REFLECT_CASE(128)
    QOR_REFLECT_CASE(129) QOR_REFLECT_CASE(130) QOR_REFLECT_CASE(131) QOR_REFLECT_CASE(132)
    QOR_REFLECT_CASE(133) QOR_REFLECT_CASE(134) QOR_REFLECT_CASE(135) QOR_REFLECT_CASE(136)
    QOR_REFLECT_CASE(137) QOR_REFLECT_CASE(138) QOR_REFLECT_CASE(139) QOR_REFLECT_CASE(140)
    QOR_REFLECT_CASE(141) QOR_REFLECT_CASE(142) QOR_REFLECT_CASE(143) QOR_REFLECT_CASE(144)
    QOR_REFLECT_CASE(145) QOR_REFLECT_CASE(146) QOR_REFLECT_CASE(147) QOR_REFLECT_CASE(148)
    QOR_REFLECT_CASE(149) QOR_REFLECT_CASE(150) QOR_REFLECT_CASE(151) QOR_REFLECT_CASE(152)
    QOR_REFLECT_CASE(153) QOR_REFLECT_CASE(154) QOR_REFLECT_CASE(155) QOR_REFLECT_CASE(156)
    QOR_REFLECT_CASE(157) QOR_REFLECT_CASE(158) QOR_REFLECT_CASE(159) QOR_REFLECT_CASE(160)
    else {
        // Reached only with N above 160. The condition depends on N, so the assertion is judged
        // when this branch is instantiated and not for every T.
        static_assert(N <= max_fields, "too many members for reflect.h");
    }
}

#undef QOR_REFLECT_CASE
#undef QOR_REFLECT_F1
#undef QOR_REFLECT_F2
#undef QOR_REFLECT_F3
#undef QOR_REFLECT_F4
#undef QOR_REFLECT_F5
#undef QOR_REFLECT_F6
#undef QOR_REFLECT_F7
#undef QOR_REFLECT_F8
#undef QOR_REFLECT_F9
#undef QOR_REFLECT_F10
#undef QOR_REFLECT_F11
#undef QOR_REFLECT_F12
#undef QOR_REFLECT_F13
#undef QOR_REFLECT_F14
#undef QOR_REFLECT_F15
#undef QOR_REFLECT_F16
#undef QOR_REFLECT_F17
#undef QOR_REFLECT_F18
#undef QOR_REFLECT_F19
#undef QOR_REFLECT_F20
#undef QOR_REFLECT_F21
#undef QOR_REFLECT_F22
#undef QOR_REFLECT_F23
#undef QOR_REFLECT_F24
#undef QOR_REFLECT_F25
#undef QOR_REFLECT_F26
#undef QOR_REFLECT_F27
#undef QOR_REFLECT_F28
#undef QOR_REFLECT_F29
#undef QOR_REFLECT_F30
#undef QOR_REFLECT_F31
#undef QOR_REFLECT_F32
#undef QOR_REFLECT_F33
#undef QOR_REFLECT_F34
#undef QOR_REFLECT_F35
#undef QOR_REFLECT_F36
#undef QOR_REFLECT_F37
#undef QOR_REFLECT_F38
#undef QOR_REFLECT_F39
#undef QOR_REFLECT_F40
#undef QOR_REFLECT_F41
#undef QOR_REFLECT_F42
#undef QOR_REFLECT_F43
#undef QOR_REFLECT_F44
#undef QOR_REFLECT_F45
#undef QOR_REFLECT_F46
#undef QOR_REFLECT_F47
#undef QOR_REFLECT_F48
#undef QOR_REFLECT_F49
#undef QOR_REFLECT_F50
#undef QOR_REFLECT_F51
#undef QOR_REFLECT_F52
#undef QOR_REFLECT_F53
#undef QOR_REFLECT_F54
#undef QOR_REFLECT_F55
#undef QOR_REFLECT_F56
#undef QOR_REFLECT_F57
#undef QOR_REFLECT_F58
#undef QOR_REFLECT_F59
#undef QOR_REFLECT_F60
#undef QOR_REFLECT_F61
#undef QOR_REFLECT_F62
#undef QOR_REFLECT_F63
#undef QOR_REFLECT_F64
#undef QOR_REFLECT_F65
#undef QOR_REFLECT_F66
#undef QOR_REFLECT_F67
#undef QOR_REFLECT_F68
#undef QOR_REFLECT_F69
#undef QOR_REFLECT_F70
#undef QOR_REFLECT_F71
#undef QOR_REFLECT_F72
#undef QOR_REFLECT_F73
#undef QOR_REFLECT_F74
#undef QOR_REFLECT_F75
#undef QOR_REFLECT_F76
#undef QOR_REFLECT_F77
#undef QOR_REFLECT_F78
#undef QOR_REFLECT_F79
#undef QOR_REFLECT_F80
#undef QOR_REFLECT_F81
#undef QOR_REFLECT_F82
#undef QOR_REFLECT_F83
#undef QOR_REFLECT_F84
#undef QOR_REFLECT_F85
#undef QOR_REFLECT_F86
#undef QOR_REFLECT_F87
#undef QOR_REFLECT_F88
#undef QOR_REFLECT_F89
#undef QOR_REFLECT_F90
#undef QOR_REFLECT_F91
#undef QOR_REFLECT_F92
#undef QOR_REFLECT_F93
#undef QOR_REFLECT_F94
#undef QOR_REFLECT_F95
#undef QOR_REFLECT_F96
#undef QOR_REFLECT_F97
#undef QOR_REFLECT_F98
#undef QOR_REFLECT_F99
#undef QOR_REFLECT_F100
#undef QOR_REFLECT_F101
#undef QOR_REFLECT_F102
#undef QOR_REFLECT_F103
#undef QOR_REFLECT_F104
#undef QOR_REFLECT_F105
#undef QOR_REFLECT_F106
#undef QOR_REFLECT_F107
#undef QOR_REFLECT_F108
#undef QOR_REFLECT_F109
#undef QOR_REFLECT_F110
#undef QOR_REFLECT_F111
#undef QOR_REFLECT_F112
#undef QOR_REFLECT_F113
#undef QOR_REFLECT_F114
#undef QOR_REFLECT_F115
#undef QOR_REFLECT_F116
#undef QOR_REFLECT_F117
#undef QOR_REFLECT_F118
#undef QOR_REFLECT_F119
#undef QOR_REFLECT_F120
#undef QOR_REFLECT_F121
#undef QOR_REFLECT_F122
#undef QOR_REFLECT_F123
#undef QOR_REFLECT_F124
#undef QOR_REFLECT_F125
#undef QOR_REFLECT_F126
#undef QOR_REFLECT_F127
#undef QOR_REFLECT_F128
#undef QOR_REFLECT_F129
#undef QOR_REFLECT_F130
#undef QOR_REFLECT_F131
#undef QOR_REFLECT_F132
#undef QOR_REFLECT_F133
#undef QOR_REFLECT_F134
#undef QOR_REFLECT_F135
#undef QOR_REFLECT_F136
#undef QOR_REFLECT_F137
#undef QOR_REFLECT_F138
#undef QOR_REFLECT_F139
#undef QOR_REFLECT_F140
#undef QOR_REFLECT_F141
#undef QOR_REFLECT_F142
#undef QOR_REFLECT_F143
#undef QOR_REFLECT_F144
#undef QOR_REFLECT_F145
#undef QOR_REFLECT_F146
#undef QOR_REFLECT_F147
#undef QOR_REFLECT_F148
#undef QOR_REFLECT_F149
#undef QOR_REFLECT_F150
#undef QOR_REFLECT_F151
#undef QOR_REFLECT_F152
#undef QOR_REFLECT_F153
#undef QOR_REFLECT_F154
#undef QOR_REFLECT_F155
#undef QOR_REFLECT_F156
#undef QOR_REFLECT_F157
#undef QOR_REFLECT_F158
#undef QOR_REFLECT_F159
#undef QOR_REFLECT_F160
// clang-format on

} // namespace detail

// Counts reserved members like any others, but not static ones or functions. Every index sequence
// and array length below is taken from this number, so one wrong count would affect types, names
// and offsets alike.
template <class T> inline constexpr std::size_t field_count = detail::count_fields<T>();

namespace detail {

template <class T>
extern T const fake_object; // never defined: only its members' addresses are taken

// Carries types without holding any objects, so a list can be created and passed to a function for
// deduction even if the member types have no default constructor.
template <class... M> struct type_list {};

// Declared only: its return type lists the members' types.
struct list_types {
    // Taking M const& makes deduction strip the const and the reference that come with walking a
    // constant object, so the list names the plain member types. For the point structure in the
    // header comment it is type_list<le<std::uint16_t>, bool>.
    template <class... M> type_list<M...> operator()(M const&...) const;
};

// T's member types, from one walk of all members (asking for each member
// alone would walk them all again per member).
template <class T>
using member_types = decltype(apply_fields<field_count<T>>(std::declval<T const&>(), list_types{}));

// The argument is there for deduction alone. For point the result is {2, 1}, in declaration order.
template <class... M> constexpr auto sizes_of(type_list<M...>) {
    return std::array<std::size_t, sizeof...(M)>{sizeof(M)...};
}

// A fold over && with no operands is true, so an empty list passes.
template <class... M> constexpr bool align_one(type_list<M...>) {
    return ((alignof(M) == 1) && ...);
}

// Member I's type, found among bases tagged with their index (one
// instantiation per structure instead of a recursion per member).
template <std::size_t I, class M> struct indexed_type { using type = M; };

// Left without a definition: only the specialisation below, which pairs indices with types, can be
// used.
template <class Seq, class... M> struct type_index;
// Expands both packs together, giving one base class per member. The index keeps the bases
// distinct when two members have the same type; without it the same base would be listed twice,
// which does not compile.
template <std::size_t... K, class... M>
struct type_index<std::index_sequence<K...>, M...> : indexed_type<K, M>... {};

// Needs no body, as it is only named inside decltype to turn a type_list into the matching
// type_index.
template <class... M> type_index<std::index_sequence_for<M...>, M...> index_types(type_list<M...>);

// The caller fixes I, and the compiler deduces M by looking for a base indexed_type<I, M> of the
// argument. Exactly one base carries each index, so the deduction is unambiguous: for point, index
// 1 finds indexed_type<1, bool>.
template <std::size_t I, class M> indexed_type<I, M> select_type(indexed_type<I, M> const&);

// Everything happens in unevaluated operands, so no object of any member type is created. An index
// past the last member matches no base and fails to compile.
template <class T, std::size_t I>
using type_at = typename decltype(select_type<I>(
    std::declval<decltype(index_types(std::declval<member_types<T>>()))>()))::type;

// The identifier that ends a pretty function name such as
// "... [with auto P = (& fake_object<s>.s::name)]".
constexpr std::string_view trailing_identifier(std::string_view text) {
    std::size_t end = text.size();
    // Drops the closing brackets that the pretty name puts after the identifier: from "point::x)]"
    // both ")" and "]" go. Text that already ends in a name passes through untouched.
    while (end > 0 && (text[end - 1] == ']' || text[end - 1] == ')' || text[end - 1] == ' '))
        --end;
    std::size_t begin = end;
    // Walks back to the first character that cannot be part of an identifier. In "point::x" it
    // stops at the colon, which leaves "x".
    while (begin > 0) {
        char c = text[begin - 1];
        bool ident =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ident)
            break;
        --begin;
    }
    // The result is a view into the caller's text and lives no longer than that text. If no
    // identifier was found, it is empty.
    return text.substr(begin, end - begin);
}

#if !defined(__clang__)
// Returns a plain pointer so that the text ends with the template argument.
template <auto P> consteval char const* pretty_name() {
    // The text includes the value of P, so each member address gets an instantiation and a string
    // of its own.
    return __PRETTY_FUNCTION__;
}

// The address of member I of fake_object<T>, picked by a fold: a tuple of
// all members' addresses, indexed, costs far more (GCC's -Wsequence-point
// walks the whole tuple constant again for every member named through it).
template <std::size_t I> struct pick_address {
    // Returns void const* whatever the member's type, so that all branches of the fold assign to
    // one variable and pretty_name always receives the same kind of pointer.
    template <class... F> constexpr void const* operator()(F const&... f) const {
        void const* found = nullptr;
        // Counts along with the fold below, which the comma operator runs from left to right. For
        // I = 1 the first member sees k = 0 and is passed over, the second sees k = 1 and is
        // stored. Both arms of the conditional yield the int 0 so that their types agree.
        std::size_t k = 0;
        ((k++ == I ? (found = &f, 0) : 0), ...);
        return found;
    }
};

// fake_object has static storage duration, which makes the address of one of its members a
// constant that can serve as a template argument. No member's value is read.
template <class T, std::size_t I> consteval void const* member_address() {
    return apply_fields<field_count<T>>(fake_object<T>, pick_address<I>{});
}

// The whole chain from address to pretty text to identifier is evaluated at compile time. The view
// stays valid because the function name it points into has static storage duration.
template <class T, std::size_t I>
inline constexpr std::string_view
    name_of = trailing_identifier(std::string_view(pretty_name<member_address<T, I>()>()));

template <class T, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> names_of(std::index_sequence<I...>) {
    return {name_of<T, I>...};
}
#else
// Top-level member lines of __builtin_dump_struct read "<type> <name> : ";
// nested records are indented.
inline thread_local std::vector<std::string>* dump_sink = nullptr;

// Has the shape of a printf-style callback, but looks at the format text alone and never reads the
// variable arguments.
inline int dump_collect(char const* fmt, ...) {
    std::string_view line(fmt);
    constexpr std::string_view tail = " : ";
    // Keeps a line only while a sink is set, and only if it is not indented and ends with the
    // tail. From "bool shown : " the last three characters are cut, and trailing_identifier then
    // returns "shown".
    if (dump_sink && !line.empty() && line[0] != ' ' && line.size() > tail.size() &&
        line.substr(line.size() - tail.size()) == tail)
        dump_sink->emplace_back(trailing_identifier(line.substr(0, line.size() - tail.size())));
    return 0;
}

// The static local is filled by the first call for each T, and later calls return the same vector.
// C++ guarantees that its initialisation runs once even if threads race for it.
template <class T> std::vector<std::string> const& dumped_names() {
    static std::vector<std::string> const names = [] {
        std::vector<std::string> out;
        // The dump needs a real object, so here T must be default constructible, which the
        // address-based way does not ask for.
        T const obj{};
        // The callback has no parameter for a destination, so the vector is passed through
        // dump_sink. That variable is thread-local, which keeps dumps running on other threads
        // from mixing their names in. It is reset afterwards because `out` is local to this
        // lambda.
        dump_sink = &out;
        __builtin_dump_struct(&obj, &dump_collect);
        dump_sink = nullptr;
        out.resize(field_count<T>);
        return out;
    }();
    return names;
}
#endif

} // namespace detail

template <class T, std::size_t I> using field_type = detail::type_at<T, I>;

// Computed once per structure and shared by field_offset and is_packed.
template <class T>
inline constexpr std::array<std::size_t, field_count<T>>
    field_sizes = detail::sizes_of(detail::member_types<T>{});

// Adds up the sizes of the members before I. For the three 16-bit words of iso9141_kwp_step, index
// 2 gives 2 + 2 = 4. Padding is not seen here, so the sum can be trusted as a position only where
// is_packed holds.
template <class T, std::size_t I>
inline constexpr std::size_t field_offset = [] {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < I; ++i)
        offset += field_sizes<T>[i];
    return offset;
}();

// Every member has alignment 1 and the members fill the structure exactly,
// so field_offset is the true offset of every member.
template <class T>
inline constexpr bool is_packed = [] {
    // The size test and the alignment tests catch different cases. A plain std::uint16_t followed
    // by a bool adds up to 3 while the structure normally takes 4, so the size differs. Two plain
    // std::uint32_t members fill their structure exactly, and only their alignment gives them
    // away.
    std::size_t total = 0;
    for (std::size_t s : field_sizes<T>)
        total += s;
    return total == sizeof(T) && alignof(T) == 1 && detail::align_one(detail::member_types<T>{});
}();

#if !defined(__clang__)
// Usable in constant expressions, unlike its clang counterpart below.
template <class T, std::size_t I> constexpr std::string_view field_name() {
    return detail::name_of<T, I>;
}

// Every member's name, in declaration order.
template <class T> std::array<std::string_view, field_count<T>> const& field_names() {
    // A static array, so the returned reference stays valid for the whole run of the program.
    static constexpr auto names = detail::names_of<T>(std::make_index_sequence<field_count<T>>{});
    return names;
}
#else
// The view points into the strings kept by dumped_names, which are static. The first call for a T
// pays for the dump.
template <class T, std::size_t I> inline std::string_view field_name() {
    return detail::dumped_names<T>()[I];
}

// The container type differs from the other form, so code meant for both compilers should keep to
// what they share, such as indexing, size and iteration.
template <class T> std::vector<std::string> const& field_names() {
    return detail::dumped_names<T>();
}
#endif

// Calls fn(std::integral_constant<std::size_t, I>{}) for I = 0 .. field_count<T> - 1.
template <class T, class F> constexpr void for_each_field(F&& fn) {
    // The index travels as a type, which lets fn use it as a template argument, for instance in
    // field_type<T, I>. The comma fold guarantees ascending order.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (fn(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<field_count<T>>{});
}

// Calls fn(std::integral_constant<std::size_t, I>{}) in declaration order while it
// returns true; returns false when a call returned false.
template <class T, class F> constexpr bool for_each_field_while(F&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // The fold over && stops at the first false, so fn is not called for the members after it.
        // A structure without members gives true.
        return (fn(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::make_index_sequence<field_count<T>>{});
}

// Calls fn(member, offset) with every member of obj in declaration order,
// in one walk; offset is the member's byte offset in obj.
template <class T, class F> void for_each_member(T const& obj, F&& fn) {
    // Offsets are measured from real addresses instead of summed sizes, so they are right for
    // padded structures too. The pointer casts are not allowed in constant expressions, which
    // confines this function to run time.
    auto const* base = reinterpret_cast<unsigned char const*>(&obj);
    detail::apply_fields<field_count<T>>(obj, [&](auto const&... f) {
        (fn(f, static_cast<std::size_t>(reinterpret_cast<unsigned char const*>(&f) - base)), ...);
    });
}

} // namespace qor::core::reflect
