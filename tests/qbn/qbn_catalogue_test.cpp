// The Qbn block catalogue over all 8,192 block numbers: names, categories,
// flags, name versions, time classes, the recorded descriptions and every
// block-kind predicate, with and without revision bits in the ID. The
// expectations are the design's lists, transcribed in their own form
// (category lists and flag ranges) and parsed here.
#include "engine/qbn/qbn_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/qbn/qbn_block_numbers.h"

namespace {

// Block kinds by category, as "number Name" lists.
const char* const kCategoryLists[] = {
    "1: 4012 SatVisibility, 4013 ChannelStatus, 4014 ReceiverStatus, 4051 BluetoothStatus, 4053 "
    "NTRIPClientStatus, 4054 WiFiAPStatus, 4055 CellularStatus, 4058 IPStatus, 4059 DiskStatus, 4082 "
    "QualityInd, 4083 BatteryStatus, 4085 UHFStatus, 4089 RIMSHealth, 4090 InputLink, 4091 OutputLink, 4092 "
    "RFStatus, 4096 WiFiClientStatus, 4101 PowerStatus, 4102 LogStatus, 4105 DynDNSStatus, 4108 "
    "GALNavMonitor, 4231 OSNMAStatus, 4233 INAVmonitor, 4238 P2PPStatus, 4239 AuthenticationStatus, 5912 "
    "TrackingStatus, 5913 ReceiverStatus",
    "2: 4106 GISAction, 4107 GISStatus",
    "3: 4000 MeasExtra, 4027 MeasEpoch, 4046 IQCorr, 4078 MeasEpochV, 4086 ISMR, 4087 SQMSamples, 4098 "
    "MeasFullRange, 4109 Meas3Ranges, 4110 Meas3CN0HiRes, 4111 Meas3Doppler, 4112 Meas3PP, 4113 Meas3MP, "
    "5889 MeasEpoch, 5890 ShortMeasEpoch, 5922 EndOfMeas, 5944 GenMeasEpoch",
    "4: 4017 GPSRawCA, 4018 GPSRawL2C, 4019 GPSRawL5, 4020 GEORawL1, 4021 GEORawL5, 4022 GALRawFNAV, 4023 "
    "GALRawINAV, 4024 GALRawCNAV, 4025 GALRawGNAV, 4026 GLORawCA, 4029 GALRawGNAVe, 4047 BDSRaw, 4066 "
    "QZSRawL1CA, 4067 QZSRawL2C, 4068 QZSRawL5, 4069 QZSRawL6, 4088 GNSSNavBits, 4093 NAVICRaw, 4099 "
    "GNSSSymbols, 4218 BDSRawB1C, 4219 BDSRawB2a, 4221 GPSRawL1C, 4227 QZSRawL1C, 4228 QZSRawL1S, 5895 "
    "GPSRaw, 5898 GEORaw, 5947 CNAVRaw",
    "5: 4042 GPSCNav, 4104 GPSGenNav, 5891 GPSNav, 5892 GPSAlm, 5893 GPSIon, 5894 GPSUtc",
    "6: 4002 GALNav, 4003 GALAlm, 4030 GALIon, 4031 GALUtc, 4032 GALGstGps, 4034 GALSARRLM",
    "7: 4081 BDSNav, 4119 BDSAlm, 4120 BDSIon, 4121 BDSUtc",
    "8: 4095 QZSNav, 4116 QZSAlm",
    "9: 5896 GEONav, 5897 GEOAlm, 5917 GEOServiceLevel, 5918 GEONetworkTime, 5925 GEOMT00, 5926 GEOPRNMask, "
    "5927 GEOFastCorr, 5928 GEOIntegrity, 5929 GEOFastCorrDegr, 5930 GEODegrFactors, 5931 GEOIGPMask, 5932 "
    "GEOLongTermCorr, 5933 GEOIonoDelay, 5934 GEOClockEphCovMatrix",
    "10: 4001 DOP, 4006 PVTCartesian, 4007 PVTGeodetic, 4008 PVTSatCartesian, 4009 PVTResiduals, 4011 "
    "RAIMStatistics, 4028 BaseVectorGeod, 4043 BaseVectorCart, 4044 PosCart, 4052 PosLocal, 4076 PVTSupport, "
    "4079 PVTSupportA, 4094 PosProjected, 4232 PVTGeodeticAuth, 5903 PVTCartesian, 5904 PVTGeodetic, 5905 "
    "PosCovCartesian, 5906 PosCovGeodetic, 5907 VelCovCartesian, 5908 VelCovGeodetic, 5909 DOP, 5910 "
    "PVTResiduals, 5915 RAIMStatistics, 5921 EndOfPVT, 5935 GEOCorrections, 5950 BaseLine",
    "11: 5938 AttEuler, 5939 AttCovEuler, 5940 AttQuat, 5941 AttCovQuat, 5942 AuxAntPositions, 5943 EndOfAtt",
    "12: 4045 IntPVAAGeod, 4060 IntPVCart, 4061 IntPVGeod, 4062 IntPosCovCart, 4063 IntVelCovCart, 4064 "
    "IntPosCovGeod, 4065 IntVelCovGeod, 4070 IntAttEuler, 4071 IntAttQuat, 4072 IntAttCovEuler, 4073 "
    "IntAttCovQuat, 4077 INSSupport, 4225 INSNavCart, 4226 INSNavGeod",
    "13: 4015 Commands, 4040 BBSamples, 4075 ASCIIIn, 4084 RxComponents, 4097 EncapsulatedOutput, 4103 "
    "RxMessage, 4213 NetworkSetup, 4236 RawDataIn, 5902 ReceiverSetup, 5936 Comment",
    "14: 4049 RTCMDatum, 5919 DiffCorrIn, 5948 BaseLink, 5949 BaseStation",
    "15: 5951 SBASL5MT00, 5952 SBASL5SatMask, 5953 SBASL5SatCorr, 5954 SBASL5MT34Integrity, 5955 "
    "SBASL5MT35Integrity, 5956 SBASL5MT36Integrity, 5957 SBASL5DfreiScaleTable, 5958 SBASL5Nav, 5959 "
    "SBASL5Alm, 5962 SBASL5Test",
    "16: 4004 GLONav, 4005 GLOAlm, 4036 GLOTime",
    "17: 4039 SysTimeOffset, 5911 xPPSOffset, 5914 ReceiverTime",
    "18: 4200 LBandReceiverStatus, 4201 LBandTrackerStatus, 4202 ZEMRADecoderStatus, 4203 ZEMRAMessages, "
    "4204 LBandBeams, 4210 LBandData, 4211 FugroDDS, 4212 LBandRaw, 4214 FugroStatus",
    "19: 4010 TURHPCAInfo, 4016 CorrPeakSample, 4033 GALIntegrity, 4035 TURPVTSatCorrections, 4041 "
    "TURStatus, 4080 TURFormat, 4100 CorrValues, 4215 CalibrationValues, 4220 MultipathMonitor, 4234 "
    "FOCTURNStatus, 4235 TGVFXStatus",
    "20: 4050 ExtSensorMeas, 4056 ExtSensorStatus, 4057 ExtSensorSetup, 4222 ExtSensorInfo, 4223 "
    "ExtSensorStatus, 4224 IMUSetup",
    "21: 4037 ExtEventPVTCartesian, 4038 ExtEventPVTGeodetic, 4216 ExtEventBaseVectCart, 4217 "
    "ExtEventBaseVectGeod, 4229 ExtEventINSNavCart, 4230 ExtEventINSNavGeod, 4237 ExtEventAttEuler, 5924 "
    "ExtEvent",
    "22: 8000 TrackerData",
    "23: 6000 SystemInfo",
};

// secondFlag/noFlexRate pairs with the numbers (and ranges) that carry them.
const char* const kFlagLists[] = {
    "1/0: 4000, 4001, 4006-4009, 4011-4014, 4027, 4028, 4035, 4039, 4043-4046, 4050-4055, 4059-4065, "
    "4070-4073, 4076-4079, 4082-4085, 4090-4092, 4094, 4096, 4098, 4101, 4102, 4105, 4107, 4109-4113, 4201, "
    "4225, 4226, 4232, 4238, 5905-5908, 5914, 5921, 5922, 5935, 5938, 5939, 5942, 5943, 5948, 6000, 8000",
    "1/1: 4002-4005, 4015, 4030-4032, 4036, 4056-4058, 4081, 4095, 4103, 4108, 4116, 4119-4121, 4200, 4204, "
    "4213, 4222-4224, 5891-5894, 5896, 5897, 5902, 5936, 5958, 5959",
    "0/1: 4010, 4016-4026, 4029, 4033, 4034, 4037, 4038, 4040-4042, 4047, 4049, 4066-4069, 4075, 4080, "
    "4086-4088, 4093, 4097, 4099, 4100, 4104, 4106, 4202, 4203, 4210-4212, 4214-4221, 4227-4231, 4233-4237, "
    "4239, 5895, 5898, 5911-5913, 5917-5919, 5924-5934, 5940, 5941, 5947, 5949-5957, 5962",
    "0/0: 4089, 5889, 5890, 5903, 5904, 5909, 5910, 5915, 5944",
};

struct Expected {
    std::string name;
    int category = 0;
    int secondFlag = -1;
    int noFlexRate = -1;
};

std::map<int, Expected> parseExpectations() {
    std::map<int, Expected> entries;
    for (const char* list : kCategoryLists) {
        std::string text(list);
        const int category = std::atoi(text.c_str());
        std::stringstream items(text.substr(text.find(':') + 2));
        std::string item;
        while (std::getline(items, item, ',')) {
            std::stringstream fields(item);
            int number = 0;
            std::string name;
            fields >> number >> name;
            EXPECT_EQ(entries.count(number), 0u) << number;
            entries[number] = Expected{name, category};
        }
    }
    for (const char* list : kFlagLists) {
        std::string text(list);
        const int second = text[0] - '0', noFlex = text[2] - '0';
        std::stringstream items(text.substr(text.find(':') + 2));
        std::string item;
        while (std::getline(items, item, ',')) {
            const int first = std::atoi(item.c_str());
            const auto dash = item.find('-');
            const int last = dash == std::string::npos ? first : std::atoi(item.c_str() + dash + 1);
            for (int n = first; n <= last; ++n) {
                EXPECT_EQ(entries.count(n), 1u) << "flag list names an unknown block " << n;
                entries[n].secondFlag = second;
                entries[n].noFlexRate = noFlex;
            }
        }
    }
    return entries;
}

int expectedTimeClass(int number, int category) {
    if (number == 4108 || number == 4233 || number == 4033) return 2;
    if (number == 4040 || number == 4100 || number == 4211 || number == 4212) return 3;
    if ((category >= 4 && category <= 9) || category == 15 || category == 16) return 2;
    if (category == 12 || category == 20 || category == 21) return 3;
    return 1;
}

using Predicate = bool (*)(std::int32_t);
struct NamedPredicate {
    const char* name;
    Predicate test;
    int category;
};
const NamedPredicate kPredicates[] = {
    {"isStatus", QbnBlock_isStatus, 1},
    {"isGIS", QbnBlock_isGIS, 2},
    {"isMeasurement", QbnBlock_isMeasurement, 3},
    {"isNavPage", QbnBlock_isNavPage, 4},
    {"isGPSDecoded", QbnBlock_isGPSDecoded, 5},
    {"isGalileoDecoded", QbnBlock_isGalileoDecoded, 6},
    {"isBeiDouDecoded", QbnBlock_isBeiDouDecoded, 7},
    {"isQZSSDecoded", QbnBlock_isQZSSDecoded, 8},
    {"isSBASDecoded", QbnBlock_isSBASDecoded, 9},
    {"isPVT", QbnBlock_isPVT, 10},
    {"isAttitude", QbnBlock_isAttitude, 11},
    {"isINS", QbnBlock_isINS, 12},
    {"isMiscellaneous", QbnBlock_isMiscellaneous, 13},
    {"isDiffCorr", QbnBlock_isDiffCorr, 14},
    {"isGLONASSDecoded", QbnBlock_isGLONASSDecoded, 16},
    {"isReceiverTime", QbnBlock_isReceiverTime, 17},
    {"isLBand", QbnBlock_isLBand, 18},
    {"isSpecialPurpose", QbnBlock_isSpecialPurpose, 19},
    {"isExtSensor", QbnBlock_isExtSensor, 20},
    {"isExtEvent", QbnBlock_isExtEvent, 21},
};

}  // namespace

TEST(QbnCatalogue, EveryNumberHasItsEntryAndPredicateAnswers) {
    const std::map<int, Expected> expected = parseExpectations();
    ASSERT_EQ(expected.size(), 216u);
    ASSERT_EQ(qbnBlockCatalogue.size(), 216u);
    const std::set<int> newerNamesakes = {4001, 4006, 4007, 4009, 4011, 4014, 4027, 4223};
    for (int number = 0; number < 8192; ++number) {
        const auto it = expected.find(number);
        const QbnBlockInfo* info = QbnBlock_getInfo(number);
        if (it == expected.end()) {
            ASSERT_EQ(info, nullptr) << number;
        } else {
            ASSERT_NE(info, nullptr) << number;
            const Expected& e = it->second;
            EXPECT_STREQ(info->name(), e.name.c_str()) << number;
            EXPECT_EQ(info->category, e.category) << number;
            EXPECT_EQ(info->secondFlag, e.secondFlag) << number;
            EXPECT_EQ(info->noFlexRate, e.noFlexRate) << number;
            EXPECT_EQ(info->nameVersion, newerNamesakes.count(number) ? 2 : 1) << number;
            EXPECT_EQ(info->timeClass, expectedTimeClass(number, e.category)) << number;
        }
        const int category = it == expected.end() ? 0 : it->second.category;
        for (const NamedPredicate& p : kPredicates) {
            const bool want = p.category == category;
            ASSERT_EQ(p.test(number), want) << p.name << " " << number;
            for (int revision = 1; revision < 8; ++revision)
                ASSERT_EQ(p.test(number + 8192 * revision), want)
                    << p.name << " " << number << " rev " << revision;
        }
    }
}

TEST(QbnCatalogue, CategorySizes) {
    const int sizes[24] = {0, 27, 2, 16, 27, 6, 6, 4, 2, 14, 26, 6, 14, 10, 4, 10, 3, 3, 9, 11, 6, 8, 1, 1};
    int counts[24] = {};
    for (const QbnBlockInfo& info : qbnBlockCatalogue.entries) ++counts[info.category];
    for (int c = 1; c <= 23; ++c) EXPECT_EQ(counts[c], sizes[c]) << "category " << c;
}

TEST(QbnCatalogue, RecordedDescriptions) {
    const std::map<int, std::string> descriptions = {
        {4000, "Additional info such as observable variance"},
        {4027, "Measurement set of one epoch"},
        {4098, "Extended-range code and phase measurements"},
        {4109, "Code, phase and CN0 measurements"},
        {4110, "Extension of Meas3Ranges containing fractional C/N0 values"},
        {4111, "Extension of Meas3Ranges containing Doppler values"},
        {4112, "Extension of Meas3Ranges containing proprietary flags for data post-processing."},
        {4113, "Extension of Meas3Ranges containing multipath corrections applied by the receiver."},
        {5889, "(obsolete)"},
        {5890, "(obsolete)"},
        {5944, "Measurement set of one epoch"},
        {4002, "Galileo ephemeris, clock, health and BGD"},
        {4004, "GLONASS ephemeris and clock"},
        {4081, "BeiDou ephemeris and clock"},
        {4095, "QZSS ephemeris and clock"},
        {5891, "GPS ephemeris and clock"},
        {5896, "MT09 : SBAS navigation message"},
        {4006, "Position, velocity, and time in Cartesian coordinates"},
        {5903, "PVT in Cartesian coordinates"},
        {4097, "QBN encapsulation of non-QBN messages"},
        {4106, "Fellmark-GIS RX Action"},
        {4107, "Status of the different Fellmark-GIS collection databases"},
        {4202, "Status of the ZEMRA L-band service"},
        {4203, "ZEMRAover-the-air message"},
        {5950, "Base-rover vector (deprecated block - not to be used)"},
        {8000, "raw trackerdata_t structure"},
        {6000, "System parameters for maintenance and support"},
    };
    const std::set<int> none = {4025, 4029, 4071, 4073, 4080, 4200, 4234, 4235, 4239, 5940, 5941, 5948};
    for (std::size_t i = 0; i < qbnBlockCatalogue.size(); ++i) {
        const int number = qbnBlockCatalogue.numbers[i];
        const auto d = descriptions.find(number);
        const std::string want = d != descriptions.end() ? d->second : none.count(number) ? "None" : "";
        EXPECT_EQ(qbnBlockCatalogue.entries[i].description(), want) << number;
    }
}

TEST(QbnCatalogue, DocumentedEdgeCases) {
    for (int absent : {4048, 4074, 5900})
        for (const NamedPredicate& p : kPredicates) EXPECT_FALSE(p.test(absent)) << p.name << " " << absent;
    EXPECT_TRUE(QbnBlock_isMeasurement(12219));
    EXPECT_TRUE(QbnBlock_isMeasurement(4027));
    for (int number : {5951, 5952, 5953, 5954, 5955, 5956, 5957, 5958, 5959, 5962, 8000, 6000})
        for (const NamedPredicate& p : kPredicates) EXPECT_FALSE(p.test(number)) << p.name << " " << number;
    EXPECT_TRUE(QbnBlock_isPVT(5903));
    EXPECT_TRUE(QbnBlock_isPVT(5904));
    EXPECT_TRUE(QbnBlock_isPVT(4006));
    EXPECT_TRUE(QbnBlock_isPVT(4007));
    EXPECT_TRUE(QbnBlock_isStatus(5912));
    EXPECT_TRUE(QbnBlock_isStatus(5913));
    EXPECT_TRUE(QbnBlock_isStatus(4108));
    EXPECT_TRUE(QbnBlock_isStatus(4233));
    EXPECT_FALSE(QbnBlock_isGalileoDecoded(4108));
    EXPECT_FALSE(QbnBlock_isGalileoDecoded(4233));
    EXPECT_TRUE(QbnBlock_isSpecialPurpose(4033));
    // Negative arguments and values above 16 bits keep only their low 13 bits.
    EXPECT_TRUE(QbnBlock_isMeasurement(4027 + 0x10000));
    EXPECT_FALSE(QbnBlock_isMeasurement(-1));
}

// Each named block number is the catalogued block of that name; the suffix
// V1 names the older of two namesakes.
TEST(QbnCatalogue, BlockNumberListNamesTheCatalogue) {
    struct Named {
        const char* name;
        int number;
    };
#define QBN_NAMED(name, number) Named{#name, number},
    const Named list[] = {QBN_BLOCK_NUMBER_LIST(QBN_NAMED)};
#undef QBN_NAMED
    EXPECT_EQ(std::size(list), static_cast<std::size_t>(QBN_CATALOGUE_SIZE));
    std::set<int> numbers;
    for (const Named& n : list) {
        SCOPED_TRACE(n.name);
        EXPECT_TRUE(numbers.insert(n.number).second);
        const QbnBlockInfo* info = QbnBlock_getInfo(n.number);
        ASSERT_NE(info, nullptr);
        std::string name = n.name;
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "V1") == 0) {
            name.resize(name.size() - 2);
            EXPECT_EQ(info->nameVersion, 1);
        }
        EXPECT_EQ(info->name(), name);
    }
    EXPECT_EQ(QbnBlockNumber::MeasEpoch, 4027);
    EXPECT_EQ(QbnBlockNumber::MeasEpochV1, 5889);
    EXPECT_EQ(QbnBlock_makeId(QbnBlockNumber::MeasEpoch, 1), 12219);
}
