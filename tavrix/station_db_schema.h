// Layout of the station database "tavrix.db" (tables and columns the station
// finder reads) and the building, re-keying and decrypting of such a database
// file, for the database tool and the tests.
#pragma once

#include <cstdint>
#include <string>

// "SELECT formatVersionMajor FROM Versions" of a database this system reads.
inline constexpr int kStationDbFormatVersionMajor = 1;

// CREATE TABLE statements of Stations, Servers, ReceiverTypes, Urls,
// MixedNavUrls and Versions.
const char* StationDb_schemaSql();

// Writes a new database to outputPath: the schema (when withSchema), then the
// SQL text. With a key (keyLength > 0) every page is encrypted under it,
// 4,096-byte pages with 32 reserved bytes. The file is built under a
// temporary name in the same folder and renamed onto outputPath only when
// complete. Returns an SQLite result code; message gets SQLite's text on failure.
int StationDb_build(const std::string& outputPath, const std::string& sql, bool withSchema,
                    const std::uint8_t* key, int keyLength, std::string* message);

// Rewrites a database file in place under a new key: oldKeyLength 0 reads a
// plain database, newKeyLength 0 removes the encryption. Returns an SQLite
// result code; message gets a text on failure.
int StationDb_rekeyFile(const std::string& path, const std::uint8_t* oldKey, int oldKeyLength,
                        const std::uint8_t* newKey, int newKeyLength, std::string* message);
