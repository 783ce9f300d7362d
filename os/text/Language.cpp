/*
 * Holds the fixed language table and answers look-ups by position, id and locale code. The
 * literals in rawRows are turned into Language objects once, when entry builds its static Table.
 * byId and byCode scan those rows from the front, so table order decides which of several
 * candidates wins. Rows handed to callers go through detached, which gives them separate strings.
 * A failed look-up still yields a row, the empty one at index 0, so callers recognise failure by
 * id 0 or by the result of byCode.
 */
#include "os/text/Language.h"

namespace os {

namespace {

// The source form of a row: plain pointers to literals, so the whole of rawRows can be a
// compile-time constant. The Table constructor copies each field into the matching Language
// member. A new field needs a line there, in detached and in assign, or it is lost on the way to
// callers.
struct RawRow {
    // Exact key of byId. The low ten bits stand for the primary language and the bits above them
    // for the variant: 1031 is 1024 + 7 and 3079 is 3072 + 7, so de_DE and de_AT share 7.
    uint16_t id;
    // Key of byCode, written with underscores. It may carry a script between language and region,
    // and then it is the only code that tells two rows apart: az_Latn_AZ and az_Cyrl_AZ have the
    // same languageCode and the same upperCode.
    const Char* localeCode;
    // Not always two letters long: fil, kok and quz are stored too, so code that uses it cannot
    // count on a fixed length.
    const Char* languageCode;
    // Stored rather than derived, because it does not always follow from localeCode: en_US has EN,
    // en_029 has CV and sr_Latn_SP has RS. It is no key either, since en_CA and fr_CA both have
    // CA.
    const Char* upperCode;
    // Display text. Several right-to-left names end in U+200F, the invisible right-to-left mark,
    // which counts towards the length and takes part in comparisons.
    const Char* nativeName;
    // Not unique: the Arabic rows all read Arabic whatever their region, so this text cannot
    // identify a row.
    const Char* englishName;
};

// Row 0 answers every failed look-up. The primary-language fallback of byId takes the
// earliest row of a language, so the order matters.
constexpr RawRow rawRows[Language::tableSize] = {
    {0, u"", u"", u"", u"", u""},
    {1033, u"en_US", u"en", u"EN", u"English", u"English"},
    {1049, u"ru_RU", u"ru", u"RU", u"Русский", u"Russian"},
    {1031, u"de_DE", u"de", u"DE", u"Deutsch", u"German"},
    {2070, u"pt_PT", u"pt", u"PT", u"Português", u"Portuguese"},
    {1034, u"es_ES", u"es", u"ES", u"Español", u"Spanish"},
    {1025, u"ar_SA", u"ar", u"SA", u"العربية", u"Arabic"},
    {1051, u"sk_SK", u"sk", u"SK", u"Slovenčina", u"Slovak"},
    {1048, u"ro_RO", u"ro", u"RO", u"Română", u"Romanian"},
    {1038, u"hu_HU", u"hu", u"HU", u"Magyar", u"Hungarian"},
    {1058, u"uk_UA", u"uk", u"UA", u"Українська", u"Ukrainian"},
    {1059, u"be_BE", u"be", u"BE", u"Беларускі", u"Belarusian"},
    {1054, u"th_TH", u"th", u"TH", u"ไทย", u"Thai"},
    {1055, u"tr_TR", u"tr", u"TR", u"Türkçe", u"Turkish"},
    {1065, u"fa_IR", u"fa", u"IR", u"زبان فارسی", u"Farsi"},
    {1043, u"nl_NL", u"nl", u"NL", u"Nederlands", u"Dutch"},
    {1036, u"fr_FR", u"fr", u"FR", u"Français", u"French"},
    {1104, u"mn_MN", u"mn", u"MN", u"Монгол хэл", u"Mongolian"},
    {1026, u"bg_BG", u"bg", u"BG", u"Български", u"Bulgarian"},
    {1029, u"cs_CZ", u"cs", u"CZ", u"Čeština", u"Czech"},
    {1045, u"pl_PL", u"pl", u"PL", u"Polski", u"Polish"},
    {3079, u"de_AT", u"de", u"AT", u"Deutsch (Österreich)", u"German (Austria)"},
    {1068, u"az_Latn_AZ", u"az", u"AZ", u"Azərbaycan", u"Azeri (Latin)"},
    {1052, u"sq_AL", u"sq", u"AL", u"Shqipe", u"Albanian"},
    {1027, u"ca_ES", u"ca", u"ES", u"català", u"Catalan"},
    {2067, u"nl_BE", u"nl", u"BE", u"Nederlands (België)", u"Dutch (Belgium)"},
    {2060, u"fr_BE", u"fr", u"BE", u"Français (Belgique)", u"French (Belgium)"},
    {5146, u"bs_Latn_BA", u"bs", u"BA", u"Bosanski", u"Bosnian (Latin)"},
    {7194, u"sr_Cyrl_BA", u"sr", u"BA", u"Српски (Босна и Херцеговина)", u"Serbian (Bosnia-Cyrillic)"},
    {6170, u"sr_Latn_BA", u"sr", u"BA", u"Srpskoj (Bosna)", u"Serbian (Bosnia-Latin)"},
    {4122, u"hr_BA", u"hr", u"BA", u"Hrvatski (Bosna i Hercegovina)", u"Croatian (Bosnia and Herzegovina)"},
    {1032, u"el_GR", u"el", u"GR", u"Ελληνικά ", u"Greek"},
    {1079, u"ka_GE", u"ka", u"GE", u"ქართული", u"Georgian"},
    {1030, u"da_DK", u"da", u"DK", u"Dansk", u"Danish"},
    {2108, u"ga_IE", u"ga", u"IE", u"Gaeilge", u"Irish"},
    {1039, u"is_IS", u"is", u"IS", u"Íslenska", u"Icelandic"},
    {1040, u"it_IT", u"it", u"IT", u"Italiano", u"Italian"},
    {1087, u"kk_KZ", u"kk", u"KZ", u"Қазақ", u"Kazakh"},
    {1062, u"lv_LV", u"lv", u"LV", u"Latviešu", u"Latvian"},
    {1063, u"lt_LT", u"lt", u"LT", u"Lietuvos", u"Lithuanian"},
    {5127, u"de_LI", u"de", u"LI", u"Deutsch (Liechtenstein)", u"German (Liechtenstein)"},
    {1134, u"lb_LU", u"lb", u"LU", u"Lëtzebuergesch", u"Luxembourgish"},
    {4103, u"de_LU", u"de", u"LU", u"Deutsch (Luxemburg)", u"German (Luxembourg)"},
    {5132, u"fr_LU", u"fr", u"LU", u"Français (Luxembourg)", u"French (Luxembourg)"},
    {1082, u"mt_MT", u"mt", u"MT", u"Malti", u"Maltese"},
    {6156, u"fr_MC", u"fr", u"MC", u"Français (Monaco)", u"French (Monaco)"},
    {1044, u"nb_NO", u"nb", u"NO", u"Norsk (bokmål)", u"Norsk (bokmal)"},
    {2068, u"nn_NO", u"nn", u"NO", u"Norsk (nynorsk)", u"Norsk (nynorsk)"},
    {1071, u"mk_MK", u"mk", u"MK", u"Македонски", u"Macedonian"},
    {3098, u"sr_Cyrl_SP", u"sr", u"RS", u"Српски", u"Serbian (Cyrillic)"},
    {2074, u"sr_Latn_SP", u"sr", u"RS", u"Srpski", u"Serbian (Latin)"},
    {1060, u"sl_SI", u"sl", u"SI", u"Slovenščina", u"Slovenian"},
    {1035, u"fi_FI", u"fi", u"FI", u"Suomi", u"Finnish"},
    {1050, u"hr_HR", u"hr", u"HR", u"Hrvatski", u"Croatian"},
    {4108, u"fr_CH", u"fr", u"CH", u"Français (Suisse)", u"French (Switzerland)"},
    {2055, u"de_CH", u"de", u"CH", u"Deutsch (Schweiz)", u"German(Switzerland)"},
    {2064, u"it_CH", u"it", u"CH", u"Italiano (Svizzera)", u"Italian (Switzerland)"},
    {1047, u"rm_CH", u"rm", u"CH", u"Română (Elveţia)", u"Romanian (Switzerland)"},
    {1053, u"sv_SE", u"sv", u"SE", u"Svenska", u"Swedish"},
    {1061, u"et_EE", u"et", u"EE", u"Eesti", u"Estonian"},
    {1078, u"af_ZA", u"af", u"ZA", u"Afrikaans", u"Afrikaans"},
    {1118, u"am_ET", u"am", u"ET", u"አማርኛ", u"Amharic"},
    {14337, u"ar_AE", u"ar", u"AE", u"العربية (الإمارات العربية المتحدة)\u200F", u"Arabic"},
    {15361, u"ar_BH", u"ar", u"BH", u"العربية (البحرين)\u200F", u"Arabic"},
    {5121, u"ar_DZ", u"ar", u"DZ", u"العربية (الجزائر)\u200F", u"Arabic"},
    {3073, u"ar_EG", u"ar", u"EG", u"العربية (مصر)\u200F", u"Arabic"},
    {2049, u"ar_IQ", u"ar", u"IQ", u"العربية (العراق)\u200F", u"Arabic"},
    {11265, u"ar_JO", u"ar", u"JO", u"العربية (الأردن)\u200F", u"Arabic"},
    {13313, u"ar_KW", u"ar", u"KW", u"العربية (الكويت)\u200F", u"Arabic"},
    {12289, u"ar_LB", u"ar", u"LB", u"العربية (لبنان)\u200F", u"Arabic"},
    {4097, u"ar_LY", u"ar", u"LY", u"العربية (ليبيا)\u200F", u"Arabic"},
    {6145, u"ar_MA", u"ar", u"MA", u"العربية (المملكة المغربية)\u200F", u"Arabic"},
    {8193, u"ar_OM", u"ar", u"OM", u"العربية (عمان)\u200F", u"Arabic"},
    {16385, u"ar_QA", u"ar", u"QA", u"العربية (قطر)\u200F", u"Arabic"},
    {10241, u"ar_SY", u"ar", u"SY", u"العربية (سوريا)\u200F", u"Arabic"},
    {7169, u"ar_TN", u"ar", u"TN", u"العربية (تونس)\u200F", u"Arabic"},
    {9217, u"ar_YE", u"ar", u"YE", u"العربية (اليمن)\u200F", u"Arabic"},
    {1101, u"as_IN", u"as", u"IN", u"অসমীয়া", u"Assamese"},
    {2092, u"az_Cyrl_AZ", u"az", u"AZ", u"Азәрбајҹан", u"Azeri (Cyrillic)"},
    {2117, u"bn_BD", u"bn", u"BD", u"বাংলা (বাংলাদেশ)", u"Bengali"},
    {1093, u"bn_IN", u"bn", u"IN", u"বাংলা", u"Bengali"},
    {8218, u"bs_Cyrl_BA", u"bs", u"BA", u"Босански", u"Bosnian"},
    {1106, u"cy_GB", u"cy", u"GB", u"Cymraeg", u"Welsh"},
    {1125, u"div_MV", u"div", u"MV", u"ދިވެހިބަސް", u"Divehi"},
    {9225, u"en_029", u"en", u"CV", u"English (Caribbean)", u"English"},
    {3081, u"en_AU", u"en", u"AU", u"English (Australia)", u"English"},
    {10249, u"en_BZ", u"en", u"BZ", u"English (Belize)", u"English"},
    {4105, u"en_CA", u"en", u"CA", u"English (Canada)", u"English"},
    {2057, u"en_GB", u"en", u"GB", u"English (United Kingdom)", u"English"},
    {6153, u"en_IE", u"en", u"IE", u"English (Ireland)", u"English"},
    {8201, u"en_JM", u"en", u"JM", u"English (Jamaica)", u"English"},
    {5129, u"en_NZ", u"en", u"NZ", u"English (New Zealand)", u"English"},
    {13321, u"en_PH", u"en", u"PH", u"English (Philippines)", u"English"},
    {11273, u"en_TT", u"en", u"TT", u"English (Trinidad and Tobago)", u"English"},
    {7177, u"en_ZA", u"en", u"ZA", u"English (South Africa)", u"English"},
    {12297, u"en_ZW", u"en", u"ZW", u"English (Zimbabwe)", u"English"},
    {11274, u"es_AR", u"es", u"AR", u"Español (Argentina)", u"Spanish"},
    {16394, u"es_BO", u"es", u"BO", u"Español (Bolivia)", u"Spanish"},
    {13322, u"es_CL", u"es", u"CL", u"Español (Chile)", u"Spanish"},
    {9226, u"es_CO", u"es", u"CO", u"Español (Colombia)", u"Spanish"},
    {5130, u"es_CR", u"es", u"CR", u"Español (Costa Rica)", u"Spanish"},
    {7178, u"es_DO", u"es", u"DO", u"Español (República Dominicana)", u"Spanish"},
    {12298, u"es_EC", u"es", u"EC", u"Español (Ecuador)", u"Spanish"},
    {4106, u"es_GT", u"es", u"GT", u"Español (Guatemala)", u"Spanish"},
    {18442, u"es_HN", u"es", u"HN", u"Español (Honduras)", u"Spanish"},
    {2058, u"es_MX", u"es", u"MX", u"Español (México)", u"Spanish"},
    {19466, u"es_NI", u"es", u"NI", u"Español (Nicaragua)", u"Spanish"},
    {6154, u"es_PA", u"es", u"PA", u"Español (Panamá)", u"Spanish"},
    {10250, u"es_PE", u"es", u"PE", u"Español (Perú)", u"Spanish"},
    {20490, u"es_PR", u"es", u"PR", u"Español (Puerto Rico)", u"Spanish"},
    {15370, u"es_PY", u"es", u"PY", u"Español (Paraguay)", u"Spanish"},
    {17418, u"es_SV", u"es", u"SV", u"Español (El Salvador)", u"Spanish"},
    {14346, u"es_UY", u"es", u"UY", u"Español (Uruguay)", u"Spanish"},
    {8202, u"es_VE", u"es", u"VE", u"Español (Venezuela)", u"Spanish"},
    {1069, u"eu_ES", u"eu", u"ES", u"Euskara", u"Basque"},
    {1124, u"fil_PH", u"fil", u"PH", u"Filipino", u"Filipino"},
    {1080, u"fo_FO", u"fo", u"FO", u"Føroyskt", u"Faroese"},
    {3084, u"fr_CA", u"fr", u"CA", u"Français (Canada)", u"French"},
    {1110, u"gl_ES", u"gl", u"ES", u"Galego", u"Galician"},
    {1095, u"gu_IN", u"gu", u"IN", u"ગુજરાતી", u"Gujarati"},
    {1128, u"ha_Latn_NG", u"ha", u"NG", u"Hausa", u"Hausa"},
    {1037, u"he_IL", u"he", u"IL", u"עברית\u200F", u"Hebrew"},
    {1081, u"hi_IN", u"hi", u"IN", u"हिंदी", u"Hindi"},
    {1067, u"hy_AM", u"hy", u"AM", u"Հայերեն", u"Armenian"},
    {1057, u"id_ID", u"id", u"ID", u"Bahasa Indonesia", u"Indonesian"},
    {1136, u"ig_NG", u"ig", u"NG", u"Igbo", u"Igbo"},
    {2141, u"iu_Latn_CA", u"iu", u"CA", u"Inuktitut", u"Inuktitut"},
    {1041, u"ja_JP", u"ja", u"JP", u"日本語", u"Japanese"},
    {1107, u"km_KH", u"km", u"KH", u"ខ្មែរ", u"Khmer"},
    {1099, u"kn_IN", u"kn", u"IN", u"ಕನ್ನಡ", u"Kannada"},
    {1042, u"ko_KR", u"ko", u"KR", u"한국어", u"Korean"},
    {1111, u"kok_IN", u"kok", u"IN", u"कोंकणी", u"Konkani"},
    {1088, u"ky_KG", u"ky", u"KG", u"Кыргыз", u"Kyrgyz"},
    {1108, u"lo_LA", u"lo", u"LA", u"ລາວ", u"Lao"},
    {1153, u"mi_NZ", u"mi", u"NZ", u"Reo Māori", u"Maori"},
    {1100, u"ml_IN", u"ml", u"IN", u"മലയാളം", u"Malayalam"},
    {1102, u"mr_IN", u"mr", u"IN", u"मराठी", u"Marathi"},
    {2110, u"ms_BN", u"ms", u"BN", u"Bahasa Melayu (Brunei Darussalam)", u"Malay"},
    {1086, u"ms_MY", u"ms", u"MY", u"Bahasa Melayu", u"Malay"},
    {1121, u"ne_NP", u"ne", u"NP", u"नेपाली", u"Nepali"},
    {1132, u"nso_ZA", u"nso", u"ZA", u"Sesotho sa Leboa", u"Sesotho sa Leboa"},
    {1096, u"or_IN", u"or", u"IN", u"ଓଡ଼ିଆ", u"Oriya"},
    {1094, u"pa_IN", u"pa", u"IN", u"ਪੰਜਾਬੀ", u"Punjabi"},
    {1123, u"ps_AF", u"ps", u"AF", u"پښتو ", u"Pashto"},
    {1046, u"pt_BR", u"pt", u"BR", u"Português (Brasil)", u"Portuguese"},
    {1131, u"quz_BO", u"quz", u"BO", u"Runasimi", u"Quechua"},
    {2155, u"quz_EC", u"quz", u"EC", u"Runasimi (Ecuador Suyu)", u"Quechua"},
    {3179, u"quz_PE", u"quz", u"PE", u"Runasimi (Piruw)", u"Quechua"},
    {1159, u"rw_RW", u"rw", u"RW", u"Kinyarwanda", u"Kinyarwanda"},
    {1103, u"sa_IN", u"sa", u"IN", u"संस्कृत", u"Sanskrit"},
    {3131, u"se_FI", u"se", u"FI", u"Davvisámegiella (Suopma)", u"Sami"},
    {1083, u"se_NO", u"se", u"NO", u"Davvisámegiella", u"Sami"},
    {2107, u"se_SE", u"se", u"SE", u"Davvisámegiella (Ruoŧŧa)", u"Sami"},
    {1115, u"si_LK", u"si", u"LK", u"සිංහල", u"Sinhala"},
    {6203, u"sma_NO", u"sma", u"NO", u"Åarjelsaemiengiele (Nöörje)", u"Sami"},
    {7227, u"sma_SE", u"sma", u"SE", u"Åarjelsaemiengiele (Sveerje)", u"Sami"},
    {4155, u"smj_NO", u"smj", u"NO", u"Julevusámegiella (Vuodna)", u"Sami"},
    {5179, u"smj_SE", u"smj", u"SE", u"Julevusámegiella (Svierik)", u"Sami"},
    {9275, u"smn_FI", u"smn", u"FI", u"Sämikielâ", u"Sami"},
    {8251, u"sms_FI", u"sms", u"FI", u"Sääm´ǩiõll", u"Sami"},
    {2077, u"sv_FI", u"sv", u"FI", u"Svenska (Finland)", u"Swedish"},
    {1089, u"sw_KE", u"sw", u"KE", u"Kiswahili", u"Swahili (Kiswahili)"},
    {1114, u"syr_SY", u"syr", u"SY", u"ܣܘܪܝܝܐ", u"Syriac"},
    {1097, u"ta_IN", u"ta", u"IN", u"தமிழ்", u"Tamil"},
    {1098, u"te_IN", u"te", u"IN", u"తెలుగు", u"Telugu"},
    {1074, u"tn_ZA", u"tn", u"ZA", u"Setswana", u"Tswana"},
    {1092, u"tt_RU", u"tt", u"RU", u"Татар", u"Tatar"},
    {2080, u"ur_IN", u"ur", u"IN", u"اُردو (بھارت)\u200F", u"Urdu"},
    {1056, u"ur_PK", u"ur", u"PK", u"اُردو\u200F", u"Urdu"},
    {2115, u"uz_Cyrl_UZ", u"uz", u"UZ", u"Ўзбек", u"Uzbek (Cyrillic)"},
    {1091, u"uz_Latn_UZ", u"uz", u"UZ", u"O'zbek", u"Uzbek (Latin)"},
    {1066, u"vi_VN", u"vi", u"VN", u"Tiếng Việt", u"Vietnamese"},
    {1160, u"wo_SN", u"wo", u"SN", u"Wolof", u"Wolof"},
    {1076, u"xh_ZA", u"xh", u"ZA", u"isiXhosa", u"Xhosa"},
    {1130, u"yo_NG", u"yo", u"NG", u"Yorùbá", u"Yoruba"},
    {2052, u"zh_CN", u"zh", u"CN", u"中文(中华人民共和国)", u"Chinese"},
    {3076, u"zh_HK", u"zh", u"HK", u"中文(香港特别行政區)", u"Chinese"},
    {5124, u"zh_MO", u"zh", u"MO", u"中文(澳門特別行政區)", u"Chinese"},
    {4100, u"zh_SG", u"zh", u"SG", u"中文(新加坡)", u"Chinese"},
    {1028, u"zh_TW", u"zh", u"TW", u"中文(台灣)", u"Chinese"},
    {1077, u"zu_ZA", u"zu", u"ZA", u"isiZulu", u"Zulu"},
    {1064, u"tg_Cyrl_TJ", u"tg", u"TJ", u"Тоҷикӣ", u"Tajik (Cyrillic)"},
};

}

// The run-time form of the table. Being nested in Language, it may write the private members
// directly, which is how the rows get filled without public setters.
struct Language::Table {
    // Both arrays take their length from tableSize. A surplus row in rawRows does not compile, but
    // a missing one does: the tail is then zero-filled, with id 0 and null text pointers. The
    // constant therefore has to change together with the rows.
    Language rows[tableSize];

    Table()
    {
        // Rows keep their position from rawRows, so an index means the same in both arrays and row
        // 0 stays the empty one.
        for (uint32_t i = 0; i < tableSize; ++i) {
            const RawRow& raw = rawRows[i];
            Language& row = rows[i];
            row.m_id = raw.id;
            row.m_localeCode = String(raw.localeCode);
            row.m_languageCode = String(raw.languageCode);
            row.m_upperCode = String(raw.upperCode);
            row.m_nativeName = String(raw.nativeName);
            row.m_englishName = String(raw.englishName);
        }
    }
};

// Gives a reference into the shared table, for use inside the class only. What is handed to
// callers has to be copied with detached first.
const Language& Language::entry(uint32_t index)
{
    // Built during the first call; C++ makes other threads wait until that initialisation is
    // finished. After that the object is const and is only read.
    static const Table table;
    // An index of 182 or more falls back to row 0, so the array is not read outside its bounds.
    return table.rows[index < tableSize ? index : 0];
}

// Uses detachCopy on each of the five texts instead of relying on what an ordinary String copy
// does. A single text copied the ordinary way would break the promise of separate strings for the
// whole row.
Language Language::detached(const Language& row)
{
    Language copy;
    copy.m_id = row.m_id;
    copy.m_localeCode = String::detachCopy(row.m_localeCode);
    copy.m_languageCode = String::detachCopy(row.m_languageCode);
    copy.m_upperCode = String::detachCopy(row.m_upperCode);
    copy.m_nativeName = String::detachCopy(row.m_nativeName);
    copy.m_englishName = String::detachCopy(row.m_englishName);
    return copy;
}

// Takes the texts by ordinary String assignment, not by detachCopy, so separation from the source
// is not promised here as it is for rows from the look-ups.
void Language::assign(const Language& row)
{
    // Assignment to itself has nothing to copy and leaves the strings untouched.
    if (&row == this)
        return;
    m_id = row.m_id;
    m_localeCode = row.m_localeCode;
    m_languageCode = row.m_languageCode;
    m_upperCode = row.m_upperCode;
    m_nativeName = row.m_nativeName;
    m_englishName = row.m_englishName;
}

// The index is a position, not an id: row(1) is en_US. Inserting a row shifts the positions after
// it, while ids and locale codes stay valid, so those are the better values to store.
Language Language::row(uint32_t index)
{
    return detached(entry(index));
}

Language Language::byId(uint32_t id)
{
    // The whole table is searched for the exact id before any fallback, because a related row may
    // stand earlier: 3079 must find de_AT although de_DE, with the same low ten bits, comes first.
    // Id 0 matches row 0 here.
    for (uint32_t i = 0; i < tableSize; ++i) {
        if (entry(i).m_id == id)
            return detached(entry(i));
    }
    // Keeps the low ten bits, which drops the variant and anything above it. 16393 is 16384 + 9
    // and has no row of its own; it leaves 9, so en_US answers. 22 stays 22, and pt_PT answers
    // because it stands before pt_BR.
    const uint32_t primary = id & 0x3FF;
    // Different languages can share these bits. The Bosnian, Serbian and Croatian rows all carry
    // 26, so an unlisted id such as 9242, which is 9216 + 26, gets the earliest of them,
    // bs_Latn_BA. Moving rows can therefore change the answer for unlisted ids.
    for (uint32_t i = 0; i < tableSize; ++i) {
        if ((entry(i).m_id & 0x3FFu) == primary)
            return detached(entry(i));
    }
    // Reached when no row has the primary language, as with id 1000: the highest value in the
    // table is 136, from 1160. The caller gets id 0 and empty texts, not an error.
    return detached(entry(0));
}

bool Language::byCode(const String& code, Language& row)
{
    // Starts at 1 so that an empty code is not found: row 0 has an empty locale code and would
    // otherwise match and return true.
    for (uint32_t i = 1; i < tableSize; ++i) {
        if (entry(i).m_localeCode == code) {
            // The output is written only when the search no longer needs code, so code may be the
            // locale code held by that same object.
            row = detached(entry(i));
            return true;
        }
    }
    // Failure overwrites the output as well, so nothing of its earlier content remains. Both "de"
    // and "de-DE" end here, since only the whole code de_DE with its underscore matches.
    row = detached(entry(0));
    return false;
}

}
