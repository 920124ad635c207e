create view vLieferantenOrt as select Ort, count(*) as Anzahl from Lieferanten group by Ort
