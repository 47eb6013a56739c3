-- The line database of flashwright: serial numbers and production records that the stations of
-- a line share. Schema version 2.
--
-- Run it as the role that is to own the tables, once per database and again after an update of
-- the program (it only adds what is missing):
--   flashwright-cli db init --db postgresql://line_owner@db:5432/line
--   (or: psql -v ON_ERROR_STOP=1 -h db -U line_owner -d line -f /usr/share/flashwright/line-database.sql)
-- Stations need no right to change the schema. A layout of roles (names are examples; run as a
-- superuser or the database's owner):
--   CREATE ROLE line_owner LOGIN;   -- runs this file
--   CREATE ROLE station LOGIN;      -- every station PC: numbers and records only
--   CREATE ROLE line_report LOGIN;  -- reports and history: reads only
--   GRANT USAGE ON SCHEMA public TO station, line_report;
--   -- after this file ran:
--   GRANT SELECT, INSERT, UPDATE ON fw_serial_counter, fw_serial_number TO station;
--   GRANT SELECT, INSERT ON fw_production_record TO station;
--   GRANT USAGE ON SEQUENCE fw_production_record_id_seq TO station;
--   GRANT SELECT ON fw_schema_version TO station, line_report;
--   GRANT SELECT ON fw_production_record, fw_serial_number, fw_last_result, fw_yield_per_day TO line_report;

SET client_min_messages TO warning;
SELECT pg_advisory_xact_lock(1180126286); -- one station or administrator at a time

CREATE TABLE IF NOT EXISTS fw_schema_version (version integer NOT NULL);

-- One row per month (YYMM): the next new counter.
CREATE TABLE IF NOT EXISTS fw_serial_counter (
    yymm char(4) PRIMARY KEY,
    next_counter integer NOT NULL
);

-- Every number handed out: reserved while its sensor is updated, then used (a read-back
-- confirmed it), free (proven not to be on a sensor: handed out again) or unknown (may be on a
-- sensor: never handed out again).
CREATE TABLE IF NOT EXISTS fw_serial_number (
    serial char(8) PRIMARY KEY,
    state text NOT NULL CHECK (state IN ('reserved', 'used', 'free', 'unknown')),
    station text NOT NULL,
    pid bigint NOT NULL,
    changed timestamptz NOT NULL DEFAULT now()
);

-- One row per sensor a station handled.
CREATE TABLE IF NOT EXISTS fw_production_record (
    id bigserial PRIMARY KEY,
    record_key text NOT NULL UNIQUE,
    time_utc timestamptz NOT NULL,
    station text NOT NULL,
    program_version text NOT NULL,
    port text NOT NULL,
    device text NOT NULL,
    by_id text NOT NULL,
    image text NOT NULL,
    image_sha256 text NOT NULL,
    outcome text NOT NULL,
    message text NOT NULL,
    serial_given text NOT NULL,
    serial_used text NOT NULL,
    serial_read text NOT NULL,
    id_read text NOT NULL,
    seconds double precision NOT NULL
);

-- Version 2: what traces a unit.
ALTER TABLE fw_production_record
    ADD COLUMN IF NOT EXISTS started_utc timestamptz,
    ADD COLUMN IF NOT EXISTS host text NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS operator text NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS serial_before text NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS firmware_updated boolean,
    ADD COLUMN IF NOT EXISTS image_version text NOT NULL DEFAULT '',
    ADD COLUMN IF NOT EXISTS image_type text NOT NULL DEFAULT '';

CREATE INDEX IF NOT EXISTS fw_production_record_serial_given ON fw_production_record (serial_given);
CREATE INDEX IF NOT EXISTS fw_production_record_serial_read ON fw_production_record (serial_read);
CREATE INDEX IF NOT EXISTS fw_production_record_time ON fw_production_record (time_utc);

-- The last record of every serial number given.
CREATE OR REPLACE VIEW fw_last_result AS
SELECT DISTINCT ON (serial_given)
       serial_given AS serial, outcome, serial_used, station, port, image_version, time_utc
FROM fw_production_record
WHERE serial_given <> ''
ORDER BY serial_given, time_utc DESC, id DESC;

-- Sensors handled and updated per day (UTC) and station.
CREATE OR REPLACE VIEW fw_yield_per_day AS
SELECT (time_utc AT TIME ZONE 'UTC')::date AS day, station,
       count(*) AS attempts,
       count(*) FILTER (WHERE outcome = 'ok') AS passed
FROM fw_production_record
GROUP BY 1, 2;

INSERT INTO fw_schema_version (version)
SELECT 2 WHERE NOT EXISTS (SELECT 1 FROM fw_schema_version WHERE version >= 2);
