insert into Lieferanten (Nr, Name, Ort) values (1, 'Müller & Söhne', 'Köln')
GO
insert into Lieferanten (Nr, Name, Ort) values (2, 'Schäfer GmbH', 'Würzburg')
